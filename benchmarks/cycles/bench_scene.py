# Builds the bench mode's built-in scene in Blender and times Cycles on the CPU.
#
#   blender --background --factory-startup --python benchmarks/cycles/bench_scene.py -- \
#       --size 1400x800 --samples 16 --threads 2 [--out cycles.exr]
#
# Prints the time of the first sample (scene sync, BVH build and one sample) and the time
# per further sample, taken as the difference of a 1-sample and an N+1-sample render so that
# both include the same set-up; a first untimed render loads the kernels. The scene: a ground
# plane of two triangles 40 units wide, 100 spheres of 128 segments and 64 rings in red
# diffuse, gold metal and glass, the same camera, a sun and a point lamp under a constant blue
# sky, 6 bounces, the same cut on what one bounce may bring. The bench scene is y-up; Blender
# is z-up, so (x, y, z) there is (x, -z, y) here.
#
# The materials are built from the closures that compute quorrin's own model rather than from
# the Principled BSDF, whose extra lobes cost Cycles more per sample (about 30 % on an idle
# machine): otherwise the comparison would time Cycles on a richer model than quorrin's.
import argparse
import math
import sys
import time

import bpy
from mathutils import Vector


def parse():
    argv = sys.argv[sys.argv.index("--") + 1:] if "--" in sys.argv else []
    parser = argparse.ArgumentParser()
    parser.add_argument("--size", default="1400x800")
    parser.add_argument("--samples", type=int, default=16)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--out", help="also write the last picture there (linear OpenEXR)")
    return parser.parse_args(argv)


IOR = 1.5
DIELECTRIC_F0 = ((IOR - 1.0) / (IOR + 1.0)) ** 2  # 0.04: a dielectric's normal reflectance
CUT = 24.0  # the most light one bounce may bring, as the bench scene's settings say

# Cosines of the view to the normal at which the opaque layers' colours are worked out; the
# colours follow Layer Weight's 1 - |n.v| between them, denser toward grazing.
VIEW_COSINES = (1.0, 0.9, 0.8, 0.7, 0.6, 0.5, 0.4, 0.3, 0.25, 0.2, 0.15, 0.1, 0.07, 0.05,
                0.03, 0.015, 0.005)
STRATA = 32  # per axis, for the averages over a lobe's directions


def schlick_weight(cos_theta):
    return (1.0 - min(max(cos_theta, 0.0), 1.0)) ** 5


def smith_lambda(cos_theta, alpha):
    c2 = max(cos_theta * cos_theta, 1e-8)
    return 0.5 * (math.sqrt(1.0 + alpha * alpha * (1.0 - c2) / c2) - 1.0)


def strata():
    for i in range(STRATA):
        for j in range(STRATA):
            yield (i + 0.5) / STRATA, (j + 0.5) / STRATA


def visible_normal(v, alpha, u1, u2):
    # A GGX normal as seen from v, in the frame where the normal is +z (Heitz 2018).
    vh = Vector((alpha * v.x, alpha * v.y, v.z)).normalized()
    t1 = Vector((-vh.y, vh.x, 0.0)).normalized() if vh.x or vh.y else Vector((1.0, 0.0, 0.0))
    t2 = vh.cross(t1)
    r, phi = math.sqrt(u1), 2.0 * math.pi * u2
    p1 = r * math.cos(phi)
    blend = 0.5 * (1.0 + vh.z)
    p2 = (1.0 - blend) * math.sqrt(1.0 - p1 * p1) + blend * r * math.sin(phi)
    n = p1 * t1 + p2 * t2 + math.sqrt(max(0.0, 1.0 - p1 * p1 - p2 * p2)) * vh
    return Vector((alpha * n.x, alpha * n.y, max(0.0, n.z))).normalized()


def specular_albedos(cos_v, roughness):
    """Along a view at cos_v, under even light: what quorrin's GGX layer reflects without
    its Fresnel term, the part of that weighed by Schlick's (1 - v.h)^5, and what Cycles'
    GGX glossy closure reflects at a white colour. quorrin masks with the height-correlated
    Smith term, Cycles 3.4 with the separable one. The directions are the reflections of
    visible normals, so each weighs its masking over the view's."""
    alpha = roughness * roughness
    v = Vector((math.sqrt(1.0 - cos_v * cos_v), 0.0, cos_v))
    lambda_v = smith_lambda(cos_v, alpha)
    plain = schlick = cycles = 0.0
    for u1, u2 in strata():
        h = visible_normal(v, alpha, u1, u2)
        vh = v.dot(h)
        cos_l = 2.0 * vh * h.z - v.z
        if cos_l <= 0.0:
            continue
        masked = (1.0 + lambda_v) / (1.0 + lambda_v + smith_lambda(cos_l, alpha))
        plain += masked
        schlick += schlick_weight(vh) * masked
        cycles += 1.0 / (1.0 + smith_lambda(cos_l, alpha))
    n = STRATA * STRATA
    return plain / n, schlick / n, cycles / n


def diffuse_share(cos_v):
    """The mean, over a cosine-weighted hemisphere, of what quorrin's dielectric reflection
    leaves for its diffuse layer: 1 - Schlick's Fresnel from 0.04 to 1 at the half vector."""
    v = Vector((math.sqrt(1.0 - cos_v * cos_v), 0.0, cos_v))
    total = 0.0
    for u1, u2 in strata():
        r, phi = math.sqrt(u1), 2.0 * math.pi * u2
        h = (v + Vector((r * math.cos(phi), r * math.sin(phi), math.sqrt(1.0 - u1)))).normalized()
        w = schlick_weight(v.dot(h))
        total += 1.0 - (DIELECTRIC_F0 + (1.0 - DIELECTRIC_F0) * w)
    return total / (STRATA * STRATA)


def curves_by_view(nodes, links, facing, colours):
    # An RGB Curves node taking 1 - |n.v| to colours[k] at VIEW_COSINES[k], linear between.
    node = nodes.new("ShaderNodeRGBCurve")
    mapping = node.mapping
    mapping.use_clip = False
    for channel in range(3):
        curve = mapping.curves[channel]
        points = [(1.0 - c, colour[channel]) for c, colour in zip(VIEW_COSINES, colours)]
        curve.points[0].location, curve.points[1].location = points[0], points[-1]
        for x, y in points[1:-1]:
            curve.points.new(x, y)
        for point in curve.points:
            point.handle_type = "VECTOR"
    mapping.update()
    links.new(facing.outputs["Facing"], node.inputs["Color"])
    return node.outputs["Color"]


def node_material(name):
    m = bpy.data.materials.new(name)
    m.use_nodes = True
    nodes = m.node_tree.nodes
    nodes.remove(nodes["Principled BSDF"])
    return m, nodes, m.node_tree.links


def opaque(name, base, roughness, metallic=0.0):
    # quorrin's opaque base: a GGX glossy layer whose colour is Schlick's Fresnel mix from F0
    # (0.04 blended toward the base colour by metalness) to white, over a Lambert layer of
    # the base colour times 1 - metalness times what the dielectric reflection leaves.
    # quorrin takes both Fresnel terms at the half vector, which Cycles' nodes cannot see:
    # each colour is the mean over its lobe instead, by the view's angle, and the glossy one
    # also makes up for Cycles' masking term, so that each layer reflects as much of an even
    # light as quorrin's. With the Fresnel at the view's angle instead, the far ground came
    # out a fifth brighter than quorrin's.
    m, nodes, links = node_material(name)
    f0 = [DIELECTRIC_F0 + (c - DIELECTRIC_F0) * metallic for c in base]
    facing = nodes.new("ShaderNodeLayerWeight")  # its Facing is 1 - |n.v| at blend 0.5
    facing.inputs["Blend"].default_value = 0.5
    colours = []
    for cos_v in VIEW_COSINES:
        plain, schlick, cycles = specular_albedos(cos_v, roughness)
        colours.append([(f * (plain - schlick) + schlick) / cycles for f in f0])
    glossy = nodes.new("ShaderNodeBsdfGlossy")
    glossy.distribution = "GGX"  # alpha = roughness squared, as in quorrin
    glossy.inputs["Roughness"].default_value = roughness
    links.new(curves_by_view(nodes, links, facing, colours), glossy.inputs["Color"])
    surface = glossy.outputs["BSDF"]
    if metallic < 1.0:
        diffuse = nodes.new("ShaderNodeBsdfDiffuse")  # roughness 0: Lambert
        colours = [[c * (1.0 - metallic) * diffuse_share(cos_v) for c in base]
                   for cos_v in VIEW_COSINES]
        links.new(curves_by_view(nodes, links, facing, colours), diffuse.inputs["Color"])
        both = nodes.new("ShaderNodeAddShader")
        links.new(diffuse.outputs["BSDF"], both.inputs[0])
        links.new(surface, both.inputs[1])
        surface = both.outputs["Shader"]
    links.new(surface, nodes["Material Output"].inputs["Surface"])
    return m


def glass(name, base):
    # quorrin's transmission at a roughness of at most 0.04, as the glass's is: sharp
    # reflection or refraction, picked by the exact dielectric Fresnel. Cycles' colour tints
    # the reflection too, which is the same for the bench scene's clear glass.
    m, nodes, links = node_material(name)
    bsdf = nodes.new("ShaderNodeBsdfGlass")
    bsdf.distribution = "SHARP"
    bsdf.inputs["Color"].default_value = (*base, 1.0)
    bsdf.inputs["IOR"].default_value = IOR
    links.new(bsdf.outputs["BSDF"], nodes["Material Output"].inputs["Surface"])
    return m


def ground(mat):
    mesh = bpy.data.meshes.new("ground")
    mesh.from_pydata([(-20, -20, 0), (20, -20, 0), (20, 20, 0), (-20, 20, 0)], [],
                     [(0, 1, 2), (0, 2, 3)])
    mesh.materials.append(mat)
    obj = bpy.data.objects.new("ground", mesh)
    bpy.context.scene.collection.objects.link(obj)


def spheres(materials):
    # One mesh, instanced 100 times as linked duplicates, like the bench scene's instances.
    bpy.ops.mesh.primitive_uv_sphere_add(segments=128, ring_count=64, radius=0.5)
    first = bpy.context.active_object
    bpy.ops.object.shade_smooth()
    first.data.materials.clear()
    first.data.materials.append(None)
    first.material_slots[0].link = "OBJECT"
    for i in range(10):
        for j in range(10):
            obj = first if i == 0 and j == 0 else first.copy()
            if obj is not first:
                bpy.context.scene.collection.objects.link(obj)
            x, z = -5.4 + 1.2 * i, -5.4 + 1.2 * j
            obj.location = (x, -z, 0.5)
            obj.material_slots[0].material = materials[(i + j) % 3]


def camera(width, height):
    data = bpy.data.cameras.new("camera")
    data.sensor_fit = "VERTICAL"
    data.angle_y = math.radians(50.0)
    data.clip_start, data.clip_end = 0.1, 1000.0
    obj = bpy.data.objects.new("camera", data)
    obj.location = (0.0, -12.0, 6.0)
    obj.rotation_euler = (math.radians(90.0 - 25.8), 0.0, 0.0)
    bpy.context.scene.collection.objects.link(obj)
    bpy.context.scene.camera = obj


def lights():
    # Sun: irradiance (3.0, 2.9, 2.7) toward (-0.4, -1.0, -0.3) in the bench scene.
    sun = bpy.data.lights.new("sun", "SUN")
    sun.energy = 3.0
    sun.color = (1.0, 2.9 / 3.0, 2.7 / 3.0)
    sun.angle = 0.0
    sun_obj = bpy.data.objects.new("sun", sun)
    sun_obj.rotation_mode = "QUATERNION"
    sun_obj.rotation_quaternion = Vector((-0.4, 0.3, -1.0)).to_track_quat("-Z", "Y")
    bpy.context.scene.collection.objects.link(sun_obj)
    # Point lamp of intensity (20, 12, 6) per steradian at (0, 3, 0): 4 pi times it in watts.
    lamp = bpy.data.lights.new("lamp", "POINT")
    lamp.energy = 4.0 * math.pi * 20.0
    lamp.color = (1.0, 0.6, 0.3)
    lamp.shadow_soft_size = 0.0
    lamp_obj = bpy.data.objects.new("lamp", lamp)
    lamp_obj.location = (0.0, 0.0, 3.0)
    bpy.context.scene.collection.objects.link(lamp_obj)
    world = bpy.data.worlds.new("sky")
    world.use_nodes = True
    world.node_tree.nodes["Background"].inputs["Color"].default_value = (0.5, 0.6, 0.8, 1.0)
    bpy.context.scene.world = world


def settings(width, height, threads):
    scene = bpy.context.scene
    scene.render.engine = "CYCLES"
    scene.cycles.device = "CPU"
    scene.render.resolution_x, scene.render.resolution_y = width, height
    scene.render.resolution_percentage = 100
    scene.render.threads_mode = "FIXED"
    scene.render.threads = threads
    c = scene.cycles
    c.max_bounces = c.diffuse_bounces = c.glossy_bounces = c.transmission_bounces = 6
    c.transparent_max_bounces = 6
    c.caustics_reflective = c.caustics_refractive = True
    c.blur_glossy = 0.0
    c.use_adaptive_sampling = False
    c.use_denoising = False
    c.sample_clamp_direct = c.sample_clamp_indirect = CUT
    c.light_sampling_threshold = 0.0  # no lamp is skipped for being faint
    scene.render.use_persistent_data = False


def timed_render(samples):
    bpy.context.scene.cycles.samples = samples
    start = time.perf_counter()
    bpy.ops.render.render()
    return time.perf_counter() - start


def write_picture(path):
    # Scene-linear 32-bit floats: OpenEXR is written without the view transform.
    picture = bpy.context.scene.render.image_settings
    picture.file_format = "OPEN_EXR"
    picture.color_depth = "32"
    bpy.data.images["Render Result"].save_render(path)


def main():
    args = parse()
    width, height = (int(v) for v in args.size.split("x"))
    bpy.ops.wm.read_factory_settings(use_empty=True)
    ground(opaque("ground", (0.6, 0.6, 0.6), 0.8))
    spheres([opaque("red", (0.9, 0.2, 0.15), 0.4),
             opaque("gold", (0.95, 0.8, 0.5), 0.2, metallic=1.0),
             glass("glass", (1.0, 1.0, 1.0))])
    camera(width, height)
    lights()
    settings(width, height, args.threads)
    timed_render(1)  # loads the kernels, so that neither timed render pays for it
    first = timed_render(1)
    many = timed_render(args.samples + 1)
    if args.out:
        write_picture(args.out)
    per_sample = (many - first) / args.samples
    paths = width * height / per_sample / 1e6
    print(f"cycles       Blender {bpy.app.version_string}, {args.threads} threads, {width}x{height}, 6 bounces")
    print(f"first sample {first * 1000:.0f} ms (sync, BVH, one sample)")
    print(f"per sample   {per_sample * 1000:.2f} ms  ({paths:.3f} Mpaths/s)")


main()
