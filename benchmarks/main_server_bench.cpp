// The server as the host sees it, over real pipes: how soon an edit shows, and what one
// turn of the loop costs beyond the sample passes it dispatches; each beside the same work
// done by the renderer in-process. Then, under edits that keep coming, the longest wait for a
// frame and, over a long run, the server's memory. QUORRIN_SERVER=PATH runs another build of
// the executable as the server (an older one, for a before and after); the in-process figures
// stay this one's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <map>
#include <set>
#include <utility>

#include "bench/test_scene.h"
#include "gpu/renderer.h"
#include "protocol/framing.h"
#include "random_texture.h"
#include "scene/scene.h"
#include "support/child.h"

namespace quorrin {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const char* server() {
  const char* chosen = std::getenv("QUORRIN_SERVER");
  return chosen ? chosen : QUORRIN_EXECUTABLE;
}

// The kind each decoded message of the test scene is sent as.
std::uint8_t kind_of(const Inbound& message) {
  static constexpr std::uint8_t kinds[] = {KIND_HELLO,
                                           KIND_MESH,
                                           KIND_REMOVE_MESH,
                                           KIND_MATERIAL_FULL,
                                           KIND_REMOVE_MATERIAL,
                                           KIND_TEXTURE,
                                           KIND_REMOVE_TEXTURE,
                                           KIND_INSTANCES,
                                           KIND_LIGHTS_FULL,
                                           KIND_CAMERA,
                                           KIND_ENVIRONMENT,
                                           KIND_VIEW,
                                           KIND_SETTINGS_FULL,
                                           KIND_FRAME_ACK,
                                           KIND_QUIT};
  return kinds[message.index()];
}

std::vector<Inbound> bench_scene(std::uint32_t width, std::uint32_t height, std::uint32_t samples,
                                 std::uint32_t frame_interval) {
  std::vector<Inbound> scene =
      bench::test_scene({.samples = samples, .width = width, .height = height});
  std::get<inbound::Settings>(scene.back()).settings.frame_interval = frame_interval;
  return scene;
}

// The scene's camera moved sideways by `shift`: a new picture each time it changes.
Inbound moved_camera(const std::vector<Inbound>& scene, float shift) {
  for (const Inbound& message : scene) {
    if (auto* camera = std::get_if<inbound::Camera>(&message)) {
      inbound::Camera moved = *camera;
      moved.matrix[12] += shift;
      return moved;
    }
  }
  std::abort();
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Reads frames, acknowledging each, until one shows at least `samples`; false if none came.
bool frames_until(test::Child& host, std::uint32_t samples) {
  for (;;) {
    std::optional<test::Message> frame = host.next();
    if (!frame || frame->kind != KIND_FRAME) return false;
    host.send(KIND_FRAME_ACK, inbound::FrameAck{frame->u32(0)});
    if (frame->u32(12) >= samples) return true;
  }
}

bool start(test::Child& host, const std::vector<Inbound>& scene) {
  for (const Inbound& message : scene) host.send(kind_of(message), message);
  std::optional<test::Message> ready = host.next();
  return ready && ready->kind == KIND_READY && frames_until(host, 1);
}

// The three edits a person makes most: the camera orbits, a colour slider moves, an object
// is dragged. Each call gives the message for step `step`; consecutive steps differ.
enum class Edit { camera, material, instance };

Inbound edited(const std::vector<Inbound>& scene, Edit edit, int step) {
  const float shift = step % 2 ? 0.1f : 0;
  for (const Inbound& message : scene) {
    if (auto* camera = std::get_if<inbound::Camera>(&message); camera && edit == Edit::camera) {
      inbound::Camera moved = *camera;
      moved.matrix[12] += shift;
      return moved;
    }
    if (auto* material = std::get_if<inbound::Material>(&message);
        material && material->id == 1 && edit == Edit::material) {
      inbound::Material recoloured = *material;
      recoloured.material.base_colour[1] += shift;
      return recoloured;
    }
    if (auto* placed = std::get_if<inbound::Instances>(&message);
        placed && edit == Edit::instance) {
      inbound::Instances moved = *placed;
      moved.instances[50].transform[3] += shift;
      return moved;
    }
  }
  std::abort();
}

// From writing an edit to reading the first frame of the new picture (its manual time) and
// the first frame that holds a whole sample of it (full_sample_ms), on the bench scene that
// keeps accumulating with frames every 33 ms; the host acknowledges every frame at once.
// The new picture is told from the old by its sample count: before each edit the old one has
// at least 2 samples, and a new one starts at 0 (a coarse first frame) or 1.
void BM_EditToFirstFrame(benchmark::State& state, Edit edit) {
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const auto height = static_cast<std::uint32_t>(state.range(1));
  const std::vector<Inbound> scene = bench_scene(width, height, 0xffffffffu, 33);
  test::Child host({}, {}, server());
  if (!start(host, scene) || !frames_until(host, 2)) return state.SkipWithError("no first frames");
  double full_sample = 0;
  int step = 0;
  for (auto _ : state) {
    const Inbound message = edited(scene, edit, ++step);
    const Clock::time_point sent = Clock::now();
    host.send(kind_of(message), message);
    std::optional<double> first;
    for (;;) {
      std::optional<test::Message> frame = host.next();
      if (!frame || frame->kind != KIND_FRAME) return state.SkipWithError("the server stopped");
      host.send(KIND_FRAME_ACK, inbound::FrameAck{frame->u32(0)});
      const std::uint32_t samples = frame->u32(12);
      if (samples <= 1 && !first) first = seconds_since(sent);
      if (first && samples >= 1) break;
    }
    full_sample += seconds_since(sent);
    state.SetIterationTime(*first);
    if (!frames_until(host, 2)) return state.SkipWithError("the server stopped");
  }
  state.counters["full_sample_ms"] = full_sample / static_cast<double>(state.iterations()) * 1000;
}

void views(benchmark::internal::Benchmark* b) {
  b->Args({640, 360})->Args({1400, 800});
  b->ArgNames({"width", "height"})->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);
}
BENCHMARK_CAPTURE(BM_EditToFirstFrame, camera, Edit::camera)->Apply(views);
BENCHMARK_CAPTURE(BM_EditToFirstFrame, material, Edit::material)->Apply(views);
BENCHMARK_CAPTURE(BM_EditToFirstFrame, instance, Edit::instance)->Apply(views);

// The least that a new camera can cost in the same process: the sync, one pass, the readback.
void BM_NewPictureInProcess(benchmark::State& state) {
  std::vector<Inbound> messages = bench_scene(640, 360, 0xffffffffu, 33);
  auto created = gpu::Renderer::create();
  if (!created) return state.SkipWithError(created.error().c_str());
  gpu::Renderer& renderer = *created;
  Scene scene;
  for (Inbound& message : messages) scene.apply(message);
  float shift = 0;
  for (auto _ : state) {
    shift = shift == 0 ? 0.1f : 0;
    const Clock::time_point sent = Clock::now();
    scene.apply(moved_camera(messages, shift));
    renderer.sync(scene);
    renderer.render(scene, 1);
    renderer.wait();
    if (!renderer.read_frame()) return state.SkipWithError("no frame");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - sent).count());
  }
}
BENCHMARK(BM_NewPictureInProcess)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A new camera rendered to `samples` by the server (a budget of 1, then 8 passes a turn on a
// view this small; frames at the start and the end only).
double server_picture(test::Child& host, const std::vector<Inbound>& scene, float shift,
                      std::uint32_t samples) {
  const Clock::time_point sent = Clock::now();
  host.send(KIND_CAMERA, moved_camera(scene, shift));
  if (!frames_until(host, 1) || !frames_until(host, samples)) return -1;
  return seconds_since(sent);
}

// The same passes dispatched in-process: 1, then 8 per call.
double direct_picture(gpu::Renderer& renderer, Scene& scene, const std::vector<Inbound>& messages,
                      float shift) {
  const Clock::time_point start = Clock::now();
  scene.apply(moved_camera(messages, shift));
  renderer.sync(scene);
  for (std::uint32_t budget = 1; renderer.render(scene, budget) > 0; budget = 8) renderer.wait();
  return seconds_since(start);
}

std::uint32_t turns(std::uint32_t samples) { return 1 + (samples - 1 + 7) / 8; }

// The loop's own cost per turn beyond the passes it dispatches, on an 8 x 8 view where a pass
// costs little more than its dispatch: pictures of two sample counts from the server and
// in-process, interleaved so that both see the same load; the fixed costs (frames, pipes,
// the first pass) cancel in the difference between the two counts.
void BM_LoopOverheadPerTurn(benchmark::State& state) {
  constexpr std::uint32_t FEW = 256, MANY = 2048;
  std::vector<Inbound> few = bench_scene(8, 8, FEW, 1000), many = bench_scene(8, 8, MANY, 1000);
  test::Child host_few({}, {}, server()), host_many({}, {}, server());
  if (!start(host_few, few) || !frames_until(host_few, FEW) || !start(host_many, many) ||
      !frames_until(host_many, MANY)) {
    return state.SkipWithError("no frames");
  }
  auto created = gpu::Renderer::create();
  if (!created) return state.SkipWithError(created.error().c_str());
  Scene scene_few, scene_many;
  for (Inbound& message : few) scene_few.apply(message);
  for (Inbound& message : many) scene_many.apply(message);
  direct_picture(*created, scene_few, few, 0);  // the first sync uploads the whole scene
  direct_picture(*created, scene_many, many, 0);
  double server_slope = 0, direct_slope = 0;
  float shift = 0;
  for (auto _ : state) {
    shift = shift == 0 ? 0.1f : 0;
    const double s_few = server_picture(host_few, few, shift, FEW);
    const double d_few = direct_picture(*created, scene_few, few, shift);
    const double s_many = server_picture(host_many, many, shift, MANY);
    const double d_many = direct_picture(*created, scene_many, many, shift);
    if (s_few < 0 || s_many < 0) return state.SkipWithError("no frames");
    const double server = (s_many - s_few) / (turns(MANY) - turns(FEW));
    const double direct = (d_many - d_few) / (turns(MANY) - turns(FEW));
    server_slope += server;
    direct_slope += direct;
    state.SetIterationTime(server);  // the time shown is the server's per turn
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["direct_ms_per_turn"] = direct_slope / n * 1000;
  state.counters["overhead_us_per_turn"] = (server_slope - direct_slope) / n * 1e6;
}
BENCHMARK(BM_LoopOverheadPerTurn)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(6);

// A number from the environment variable `name`, or `otherwise`.
double number_from(const char* name, double otherwise) {
  const char* text = std::getenv(name);
  return text ? std::atof(text) : otherwise;
}

// Frames read and acknowledged, as they come, until `until`; the time each came.
std::optional<std::vector<Clock::time_point>> frames_till(test::Child& host,
                                                          Clock::time_point until) {
  std::vector<Clock::time_point> came;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now());
    if (left.count() <= 0) return came;
    std::optional<test::Message> frame = host.next(left);
    // The wait may end a millisecond early; much earlier, the server has stopped.
    if (!frame) return Clock::now() < until - 10ms ? std::nullopt : std::optional(came);
    if (frame->kind != KIND_FRAME) return std::nullopt;
    came.push_back(Clock::now());
    host.send(KIND_FRAME_ACK, inbound::FrameAck{frame->u32(0)});
  }
}

// The longest time the host waits for a frame while the user drags the view: the camera
// moves every `period` ms for QUORRIN_EDIT_SECONDS (default 10), with a frame interval of
// QUORRIN_FRAME_INTERVAL ms (default 100), each frame acknowledged at once. The wait before
// the first frame after the first move and after the last frame up to the end of the edits
// count too. pass_ms is the server's estimate of a whole pass before the edits.
void BM_LongestWaitForAFrameWhileEditing(benchmark::State& state) {
  const auto width = static_cast<std::uint32_t>(state.range(0));
  const auto height = static_cast<std::uint32_t>(state.range(1));
  const auto period = std::chrono::milliseconds(state.range(2));
  const auto length = std::chrono::duration<double>(number_from("QUORRIN_EDIT_SECONDS", 10));
  const auto interval = static_cast<std::uint32_t>(number_from("QUORRIN_FRAME_INTERVAL", 100));
  const std::vector<Inbound> scene = bench_scene(width, height, 0xffffffffu, interval);
  test::Child host({}, {}, server());
  if (!start(host, scene)) return state.SkipWithError("no first frames");
  for (std::uint32_t shown = 0; shown < 3;) {  // a few passes, for the estimate of one
    std::optional<test::Message> frame = host.next();
    if (!frame || frame->kind != KIND_FRAME) return state.SkipWithError("no first frames");
    host.send(KIND_FRAME_ACK, inbound::FrameAck{frame->u32(0)});
    shown = frame->u32(12);
    float ms;
    std::memcpy(&ms, frame->payload.data() + 16, 4);
    state.counters["pass_ms"] = ms;
  }
  std::size_t frames = 0;
  for (auto _ : state) {
    const Clock::time_point begun = Clock::now();
    const auto end = begun + std::chrono::duration_cast<Clock::duration>(length);
    std::vector<Clock::time_point> came = {begun};
    for (int step = 1; Clock::now() < end; ++step) {
      host.send(KIND_CAMERA, moved_camera(scene, step % 2 ? 0.1f : 0));
      auto more = frames_till(host, std::min(Clock::now() + period, end));
      if (!more) return state.SkipWithError("the server stopped");
      came.insert(came.end(), more->begin(), more->end());
    }
    came.push_back(end);
    frames += came.size() - 2;
    double longest = 0;
    for (std::size_t i = 1; i < came.size(); ++i)
      longest = std::max(longest, std::chrono::duration<double>(came[i] - came[i - 1]).count());
    state.SetIterationTime(longest);
  }
  state.counters["frames_per_s"] =
      static_cast<double>(frames) / (length.count() * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_LongestWaitForAFrameWhileEditing)
    ->ArgsProduct({{640}, {360}, {50, 100, 150}})
    ->ArgsProduct({{960}, {540}, {50, 100, 150}})
    ->ArgsProduct({{1400}, {800}, {50, 100, 150}})
    ->ArgsProduct({{1920}, {1080}, {50, 100, 150}})
    ->ArgNames({"width", "height", "edit_ms"})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

// The scene a host has built by the messages so far: the last word on each mesh, texture and
// material by id, and on each of the scene's single values, without what was removed.
class SceneSoFar {
 public:
  void apply(const Inbound& message) {
    if (auto* gone = std::get_if<inbound::RemoveMesh>(&message)) {
      latest_.erase({order(inbound::Mesh{}), gone->id});
    } else if (auto* gone = std::get_if<inbound::RemoveTexture>(&message)) {
      latest_.erase({order(inbound::Texture{}), gone->id});
    } else if (auto* gone = std::get_if<inbound::RemoveMaterial>(&message)) {
      latest_.erase({order(inbound::Material{}), gone->id});
    } else if (!std::holds_alternative<inbound::FrameAck>(message) &&
               !std::holds_alternative<inbound::Quit>(message)) {
      latest_.insert_or_assign({order(message), id_of(message)}, message);
    }
  }

  // The messages that build it afresh, textures before the materials that map them.
  std::vector<Inbound> messages() const {
    std::vector<Inbound> all;
    for (const auto& [key, message] : latest_) all.push_back(message);
    return all;
  }

 private:
  // Where a kind goes among the others: its place in the variant, but textures go first.
  static int order(const Inbound& message) {
    return std::holds_alternative<inbound::Texture>(message) ? -1
                                                             : static_cast<int>(message.index());
  }
  static std::uint32_t id_of(const Inbound& message) {
    if (auto* mesh = std::get_if<inbound::Mesh>(&message)) return mesh->id;
    if (auto* texture = std::get_if<inbound::Texture>(&message)) return texture->id;
    if (auto* material = std::get_if<inbound::Material>(&message)) return material->id;
    return 0;
  }

  std::map<std::pair<int, std::uint32_t>, Inbound> latest_;
};

// The soak's mixed edits, one every 100 ms in turn: the camera moves, a colour changes, an
// object moves, one of 16 textures of 512 x 512 is replaced and becomes the base map of one of
// the four materials, one of 6 extra meshes comes or goes (and with it its object), the sky
// picture (float texels) is replaced, the view changes size.
class Soak {
 public:
  explicit Soak(std::vector<Inbound> scene) : scene_(std::move(scene)) {}

  std::vector<Inbound> next() {
    const int step = step_++;
    const int round = step / KINDS;
    const auto seed = static_cast<std::uint32_t>(round);
    switch (step % KINDS) {
      case 0: return {edited(scene_, Edit::camera, round)};
      case 1: return {edited(scene_, Edit::material, round)};
      case 2: return {edited(scene_, Edit::instance, round)};
      case 3: {
        const std::uint32_t id = 100 + static_cast<std::uint32_t>(round % 16);
        inbound::Material mapped = material(static_cast<std::uint32_t>(round % 4));
        mapped.material.maps[0].texture = id;
        return {inbound::Texture{id, bench::random_texture(512, 512, TextureFormat::Srgb8, seed)},
                mapped};
      }
      case 4: return extra_mesh(10 + static_cast<std::uint32_t>(round % 6), round);
      case 5: {
        const std::uint32_t id = 200 + static_cast<std::uint32_t>(round % 2);
        return {inbound::Texture{id, bench::random_texture(512, 256, TextureFormat::Float32, seed)},
                inbound::Environment{{1, 1, 1}, 0.3f, id, 0}};
      }
      default: return {round % 2 ? inbound::View{1280, 720} : inbound::View{960, 540}};
    }
  }

 private:
  static constexpr int KINDS = 7;

  // Adds the mesh if it is not there, else removes it; the objects follow.
  std::vector<Inbound> extra_mesh(std::uint32_t id, int round) {
    std::vector<Inbound> messages;
    if (extra_.erase(id)) {
      messages.push_back(inbound::RemoveMesh{id});
    } else {
      extra_.insert(id);
      messages.push_back(inbound::Mesh{id, bench::sphere_mesh(16 + 8 * (round % 5))});
    }
    inbound::Instances placed = instances();
    for (std::uint32_t mesh : extra_) {
      const float x = static_cast<float>(mesh - 10) - 2.5f;
      placed.instances.push_back({{0.3f, 0, 0, x, 0, 0.3f, 0, 2, 0, 0, 0.3f, 0}, mesh, 1});
    }
    messages.push_back(std::move(placed));
    return messages;
  }
  inbound::Material material(std::uint32_t id) const {
    for (const Inbound& message : scene_) {
      if (auto* m = std::get_if<inbound::Material>(&message); m && m->id == id) return *m;
    }
    std::abort();
  }
  inbound::Instances instances() const {
    for (const Inbound& message : scene_) {
      if (auto* placed = std::get_if<inbound::Instances>(&message)) return *placed;
    }
    std::abort();
  }

  std::vector<Inbound> scene_;
  std::set<std::uint32_t> extra_;
  int step_ = 0;
};

// The resident size of a fresh server given `scene` once it has rendered it for 10 s: what the
// scene itself costs, so that edits which grow the scene are not taken for a leak.
std::optional<double> settled_resident_bytes(const std::vector<Inbound>& scene) {
  test::Child host({}, {}, server());
  if (!start(host, scene) || !frames_till(host, Clock::now() + 10s)) return std::nullopt;
  return static_cast<double>(host.resident_bytes());
}

// The server's resident memory under QUORRIN_SOAK_SECONDS (default 60) of mixed edits on the
// bench scene at 960 x 540, frames acknowledged at once: a line every tenth of the run on
// standard error, and the figures at the start, the end and the peak. The yardstick is the
// settled size of a fresh server given the soak's final scene (own_MB); peak_ratio is the
// soak's peak over it.
void BM_ResidentMemoryUnderMixedEdits(benchmark::State& state) {
  const double length = number_from("QUORRIN_SOAK_SECONDS", 60);
  const std::vector<Inbound> scene = bench_scene(960, 540, 0xffffffffu, 33);
  test::Child host({}, {}, server());
  if (!start(host, scene) || !frames_until(host, 2)) return state.SkipWithError("no first frames");
  constexpr double MB = 1e6;
  const double settled = static_cast<double>(host.resident_bytes()) / MB;
  double peak = settled, last = settled;
  SceneSoFar built;
  for (const Inbound& message : scene) built.apply(message);
  for (auto _ : state) {
    Soak soak(scene);
    const Clock::time_point begun = Clock::now();
    std::size_t frames = 0, edits = 0;
    for (int line = 1; line <= 10; ++line) {
      const Clock::time_point until = begun + std::chrono::duration_cast<Clock::duration>(
                                                  std::chrono::duration<double>(length * line / 10));
      while (Clock::now() < until) {
        for (const Inbound& message : soak.next()) {
          host.send(kind_of(message), message);
          built.apply(message);
        }
        edits += 1;
        auto came = frames_till(host, std::min(Clock::now() + 100ms, until));
        if (!came) return state.SkipWithError("the server stopped");
        frames += came->size();
        peak = std::max(peak, static_cast<double>(host.resident_bytes()) / MB);
      }
      last = static_cast<double>(host.resident_bytes()) / MB;
      std::fprintf(stderr, "soak %6.0f s  resident %6.0f MB  peak %6.0f MB  %zu edits  %zu frames\n",
                   seconds_since(begun), last, peak, edits, frames);
    }
  }
  const std::optional<double> own = settled_resident_bytes(built.messages());
  if (!own) return state.SkipWithError("the final scene rendered afresh gave no frames");
  std::fprintf(stderr, "soak  the final scene afresh: %6.0f MB  peak / that %.2f\n", *own / MB,
               peak * MB / *own);
  state.counters["settled_MB"] = settled;
  state.counters["end_MB"] = last;
  state.counters["peak_MB"] = peak;
  state.counters["own_MB"] = *own / MB;
  state.counters["peak_ratio"] = peak * MB / *own;
}
BENCHMARK(BM_ResidentMemoryUnderMixedEdits)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
}  // namespace quorrin

BENCHMARK_MAIN();
