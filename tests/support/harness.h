#pragma once
// Runs WGSL test entry points on the GPU device, next to the kernel's own functions.
//
// A `Kernel` is one module: the layout, a tracing backend's text (`shaders::bvh`, or `NO_HITS`
// below), the path integrator's text and the test's WGSL, joined by line feeds. The test binds what
// its entry point reads, at bindings of group 0 it names: the kernel's own (binding 3
// `materials`, binding 5 `vertices`, ...) so that kernel functions reading them can be
// tested, or its own above 16.
// The output is `out`, a read-write storage array at binding `OUT` (16) that the test
// declares itself. `run` dispatches the entry point and returns `out` read back as values.
//
//   TEST(Random, ToUnitStaysBelowOne) {
//     harness::Kernel kernel(R"wgsl(
//       @group(0) @binding(16) var<storage, read_write> out: array<f32>;
//       @compute @workgroup_size(64)
//       fn test(@builtin(global_invocation_id) id: vec3u) {
//         if (id.x >= arrayLength(&out)) { return; }
//         out[id.x] = to_unit(0xffffffffu - id.x);
//       })wgsl", harness::NO_HITS);                 // or shaders::bvh
//     kernel.constant("WITH_CLEARCOAT", false);      // any override, by name
//     kernel.storage(3, std::vector<upload::GpuMaterial>(2));  // the kernel's `materials`
//     std::vector<float> out = kernel.run<float>(100);   // 100 elements, 100 invocations
//     for (float x : out) EXPECT_LT(x, 1.0f);
//   }
//
// Entry points use @workgroup_size(64) unless the test passes its own workgroup counts, and
// guard against invocations past the output's end. Every failure (no device, a compile
// error with the compiler's messages, a validation error) is reported as a failure of the
// running test; `run` then returns zero values and the test fails.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "gpu/device.h"

namespace quorrin::harness {

inline constexpr std::uint32_t OUT = 16;  // binding of the test's output array

// A tracing backend that never hits anything, for tests of functions that trace no rays
// (the integrator cannot compile without some backend).
inline constexpr std::string_view NO_HITS = R"wgsl(
fn trace_ray(origin: vec3f, dir: vec3f, t_max: f32, any_hit: bool) -> Hit { return Hit(); }
fn hit_vertices(hit: Hit, inst: Instance) -> vec3u { return vec3u(0u); }
)wgsl";

// The device every test of this binary shares, opened on first use; null when none opens
// (then every test that asks fails with the reason).
const gpu::Device* device();

// Copies `size` bytes of `source` (made with CopySrc) into a mappable buffer and reads them on
// the host; nothing when the mapping fails.
std::vector<std::byte> read_back(const gpu::Device& device, WGPUBuffer source, std::uint64_t size);

enum class Access { Read, ReadWrite };

// A texture's contents: rows bottom to top as uploaded, `layers` 0 for a plain 2D texture
// or the layer count of a 2D array. Formats: RGBA8Unorm (bound with `srgb` set, it is read
// through an sRGB view, decoded to linear) or RGBA16Float.
struct Image {
  std::uint32_t width = 1;
  std::uint32_t height = 1;
  std::uint32_t layers = 0;
  WGPUTextureFormat format = WGPUTextureFormat_RGBA8Unorm;
  bool srgb = false;
  std::vector<std::byte> texels;  // width × height × max(layers, 1) texels, row by row
};

// Explicit workgroup counts for entry points with other workgroup sizes (the kernel's
// `trace` is 8 × 8).
struct Workgroups {
  std::uint32_t x = 1;
  std::uint32_t y = 1;
  std::uint32_t z = 1;
};

class Kernel {
 public:
  // Compiles layout + "\n" + backend + "\n" + integrator + "\n" + the guide buffer's
  // declaration + test_wgsl.
  Kernel(std::string_view test_wgsl, std::string_view backend);
  ~Kernel();

  bool ok() const { return static_cast<bool>(module_); }  // compiled

  // An override constant by name; booleans pass as 0 or 1.
  Kernel& constant(const std::string& name, double value);
  // The entry point to run; "test" unless set.
  Kernel& entry(std::string name);

  // A storage buffer with these bytes (padded to 80 bytes when empty, as the renderer does).
  Kernel& storage_bytes(std::uint32_t binding, std::span<const std::byte> bytes,
                        Access access = Access::Read);
  // A uniform buffer with these bytes.
  Kernel& uniform_bytes(std::uint32_t binding, std::span<const std::byte> bytes);
  Kernel& texture(std::uint32_t binding, const Image& image);
  // The renderer's "linear" sampler: linear filters, repeat along u, clamp along v.
  Kernel& sampler(std::uint32_t binding);
  // A width × height rgba16float write-only storage texture (the kernel's `output`).
  Kernel& storage_texture(std::uint32_t binding, std::uint32_t width, std::uint32_t height);

  // Typed forms: a vector or array of records, or one record.
  template <class Range>
  Kernel& storage(std::uint32_t binding, const Range& elements, Access access = Access::Read) {
    return storage_bytes(binding, std::as_bytes(std::span(elements)), access);
  }
  template <class T>
  Kernel& uniform(std::uint32_t binding, const T& record) {
    static_assert(std::is_trivially_copyable_v<T>);
    return uniform_bytes(binding, std::as_bytes(std::span(&record, 1)));
  }

  // Binds `count` zeroed elements of T at OUT, dispatches ceil(count / 64) workgroups (or
  // `groups`), and returns `out`.
  template <class T>
  std::vector<T> run(std::size_t count, std::optional<Workgroups> groups = std::nullopt) {
    static_assert(std::is_trivially_copyable_v<T>);
    std::vector<T> values(count);
    auto bytes =
        dispatch(count * sizeof(T),
                 groups.value_or(Workgroups{static_cast<std::uint32_t>((count + 63) / 64)}));
    if (bytes.size() == count * sizeof(T)) std::memcpy(values.data(), bytes.data(), bytes.size());
    return values;
  }
  // A read-write storage binding's contents after the last `run`.
  template <class T>
  std::vector<T> read(std::uint32_t binding) {
    auto bytes = read_bytes(binding);
    std::vector<T> values(bytes.size() / sizeof(T));
    std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
    return values;
  }

 private:
  struct Binding;
  std::vector<std::byte> dispatch(std::size_t out_bytes, Workgroups groups);
  std::vector<std::byte> read_bytes(std::uint32_t binding);
  Binding& bind(std::uint32_t binding);

  const gpu::Device* device_ = nullptr;
  gpu::ShaderModule module_;
  std::string entry_ = "test";
  std::map<std::string, double> constants_;
  std::map<std::uint32_t, std::unique_ptr<Binding>> bindings_;
};

}  // namespace quorrin::harness
