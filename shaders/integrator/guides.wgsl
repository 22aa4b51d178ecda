// ==== Denoiser guides ===========================================================
// With WITH_GUIDES each pass also keeps, per pixel, what the denoiser needs beside the picture
// (binding BINDING_GUIDES, four vec4f per pixel idx of a W x H picture, P = W x H):
//   guides[idx]          the picture as shown: the premultiplied mean with shadow catchers
//                        composited, rewritten by every pass;
//   guides[P + idx]      the running mean of the first surface's albedo (rgb) and of the
//                        squared luminance of the premultiplied sample (w);
//   guides[2 P + idx]    the running mean of the first surface's shading normal (xyz) and of
//                        its distance from the camera ray's start (w);
//   guides[3 P + idx]    the running mean of the premultiplied samples of even index alone:
//                        with the whole mean it splits the samples into two independent
//                        halves, whose difference measures the noise.
// Albedo, normal and distance are weighted by the sample's alpha like its colour, so a pixel
// half over the host's backdrop has half its surface's albedo. Where a camera ray meets no
// surface, or meets a lamp or a shadow catcher, the albedo is 1 (the colour is the light itself)
// and normal and distance 0: the denoiser leaves such pixels as they are.
// `guides` itself is declared after the integrator's text, by the host as it builds the kernel:
// the buffer above when passes keep the guides, else a private stand-in.

struct Guide {
  albedo: vec3f,
  normal: vec3f,
  depth: f32,
}

const SKY_GUIDE: Guide = Guide(vec3f(1.0), vec3f(0.0), 0.0);

// The camera ray's first scattering surface, noted by `path`.
var<private> first_surface: Guide;

fn note_first_surface(s: Surface, ray_start: vec3f, v: vec3f) {
  first_surface = Guide(reflectance(s, v), s.normal, distance(s.position, ray_start));
}

// What the surface reflects and passes of white light from all around, toward v: the
// specular layer's Fresnel reflectance at v, the diffuse layer below it and the transmission
// branch in their shares, under the coat. Dividing it out leaves the light alone, so a white
// highlight on a red surface stays white light instead of turning into noise in green and blue.
fn reflectance(s: Surface, v: vec3f) -> vec3f {
  let nv = dot(s.normal, v);
  let opaque = 1.0 - s.transmission * (1.0 - s.metalness);
  let specular = fresnel(specular_f0(s), specular_f90(s), nv) * opaque;
  // Diffuse light leaves around the normal: its typical half vector lies halfway to v.
  let typical_vh = sqrt(0.5 + 0.5 * clamp(nv, 0.0, 1.0));
  let diffuse_weight = (1.0 - s.metalness) * (1.0 - s.transmission);
  let diffuse = s.base * (diffuse_weight * diffuse_share(s, typical_vh));
  let transmitted = s.base * (s.transmission * (1.0 - s.metalness));
  let coat = s.coat * coat_fresnel(dot(s.coat_normal, v));
  return (specular + diffuse + transmitted) * (1.0 - coat) + coat;
}

fn store_guides(idx: u32, n: u32, premultiplied: vec4f, alpha: f32, shown: vec4f) {
  let pixels = cam.width * cam.height;
  // A surface whose guides are not numbers counts as none.
  var g = first_surface;
  if (has_nan(g.albedo) || has_nan(g.normal) || has_nan(vec3f(g.depth, 0.0, 0.0))) {
    g = Guide(vec3f(0.0), vec3f(0.0), 0.0);
  }
  let brightness = luminance(premultiplied.rgb);
  var albedo = vec4f(g.albedo * alpha, brightness * brightness);
  var normal = vec4f(g.normal, g.depth) * alpha;
  if (n > 0u) {
    albedo = running_mean(guides[pixels + idx], n, albedo);
    normal = running_mean(guides[2u * pixels + idx], n, normal);
  }
  guides[idx] = shown;
  guides[pixels + idx] = albedo;
  guides[2u * pixels + idx] = normal;
  if (n % 2u == 0u) {
    var half = premultiplied;
    if (n > 0u) {
      half = running_mean(guides[3u * pixels + idx], n / 2u, premultiplied);
    }
    guides[3u * pixels + idx] = half;
  }
}
