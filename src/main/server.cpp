#include "main/server.h"

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <system_error>
#include <thread>

#include "base/check.h"
#include "gpu/renderer.h"
#include "main/error_line.h"
#include "main/reader.h"
#include "main/writer.h"
#include "scene/scene.h"

namespace quorrin {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint32_t NONE = 0xffffffffu;  // no frame sent since the last sync
constexpr double TURN_MS = 14;               // the GPU work one turn of the loop aims at
// How often messages are taken while the loop waits for the GPU.
constexpr std::chrono::milliseconds TURN_WAIT = 50ms;
// A pass this many frame intervals long makes a picture start with a coarse preview.
constexpr double PREVIEW_INTERVALS = 4;
constexpr std::uint32_t MAX_BLOCK = 8;  // the preview's coarsest blocks, in pixels a side
// The most GPU time a preview takes: while edits come every 150 ms, the host still gets a frame
// within a quarter of a second of the last.
constexpr double PREVIEW_MS = 50;
// Restarts this many estimated passes apart or closer come faster than a picture can show its
// first sample with the time an edit waits for the band under way: each gets a preview.
constexpr double RESTARTS_PER_PASS = 2;

template <class Body>
std::thread spawn(Body body) {
  try {
    return std::thread(std::move(body));
  } catch (const std::system_error& e) {
    internal_abort(std::string("failed to spawn thread: ") + e.what());
  }
}

// The host may keep standard error in its own log: each error it is sent is also a line there.
void send_error(Sender<Outbound>& outbox, const std::string& text) {
  gpu::print_error(one_line(text));
  outbox.send(outbound::Error{text});
}

// Sends the renderer's GPU failure to the host, if there is one; true when there was.
bool reported_failure(const gpu::Renderer& renderer, Sender<Outbound>& outbox) {
  std::optional<std::string> failure = renderer.failure();
  if (failure) send_error(outbox, *failure);
  return failure.has_value();
}

double milliseconds(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The loop's state beside the scene and the renderer.
struct Pacing {
  std::uint32_t frames_sent = 0;
  std::uint32_t acknowledged = 0;
  std::uint32_t samples_at_last_frame = NONE;
  float ms_per_sample = 4.0f;
  Clock::time_point last_frame = Clock::now() - 1s;
  // The turns so far of a pass that goes in bands over several of them.
  double pass_ms = 0;
  bool pass_compiled = false;  // one of them compiled a new variant of the kernel
  // Edits come faster than a pass: the last restart dropped a picture before its first
  // sample was done, or came soon after the one before. Only previews can reach the host
  // while that goes on, so this picture owes it one.
  bool preview_owed = false;
  Clock::time_point last_restart = Clock::now() - 1h;
  // When the heaps' free space was last handed back to the system (see the loop).
  Clock::time_point last_trim = Clock::now();
};

// Handing back free heap space once every few seconds bounds what fragmentation keeps
// resident, and costs the frames' blocks faulting in again only that often.
constexpr auto TRIM_EVERY = 2s;

enum class Wait { Forever, Briefly, Poll };

Wait how_to_wait(const Scene& scene, const gpu::Renderer& renderer, const Pacing& p) {
  if (!scene.camera_known() || !scene.view_known()) return Wait::Forever;
  // A preview shows no sample: while the host holds it, its answer is awaited as for any
  // frame, so that the first sample can go out as soon as its pass is done.
  const bool shown =
      p.samples_at_last_frame == renderer.accumulated() && renderer.accumulated() > 0;
  if (renderer.accumulated() < scene.settings().samples) {
    // Keep rendering; while the host holds a frame, look for its answer every 50 ms. An
    // unfinished pass cannot be shown anyway: finish it first.
    return p.frames_sent == p.acknowledged || shown || renderer.pass_underway() ? Wait::Poll
                                                                                : Wait::Briefly;
  }
  return shown ? Wait::Forever : Wait::Briefly;  // finished: sleep once it has been sent
}

// Takes the next message the way `how` says; Closed only when a wait finds the channel so.
Received receive(Receiver<FromHost>& inbox, Wait how, FromHost& item) {
  switch (how) {
    case Wait::Forever:
      if (std::optional<FromHost> next = inbox.recv()) {
        item = std::move(*next);
        return Received::Item;
      }
      return Received::Closed;
    case Wait::Briefly: return inbox.recv_timeout(50ms, item);
    case Wait::Poll: break;
  }
  Received got = inbox.try_recv(item);
  return got == Received::Closed ? Received::Empty : got;
}

std::uint32_t sample_budget(const gpu::Renderer& renderer, float ms_per_sample) {
  if (renderer.accumulated() == 0) return 1;
  const double budget = std::floor(TURN_MS / std::max(ms_per_sample, 0.1f));
  return static_cast<std::uint32_t>(std::clamp(budget, 1.0, 8.0));
}

// The side of the blocks that a preview traces one path for: about a frame interval's work
// and no more than PREVIEW_MS, from the estimate of a whole pass, and at least 2. 1 (no
// preview) when a pass takes little longer than a frame interval and none is owed.
std::uint32_t preview_block(float ms_per_sample, std::uint32_t frame_interval, bool owed) {
  const double interval = std::max(frame_interval, 1u);
  if (ms_per_sample / interval < PREVIEW_INTERVALS && !owed) return 1;
  const double cost = std::min(interval, PREVIEW_MS);
  const double side =
      std::clamp(std::ceil(std::sqrt(ms_per_sample / cost)), 2.0, double{MAX_BLOCK});
  return static_cast<std::uint32_t>(side);
}

// A frame when the host has taken the last one and there is something new to show: a whole
// sample at least, and no unfinished pass. The first frame of a picture with a sample in it
// never waits for the interval, however late the host's answer to the previous picture's last
// frame (or to the preview) came.
bool frame_wanted(const Scene& scene, const gpu::Renderer& renderer, const Pacing& p) {
  if (!scene.camera_known() || !scene.view_known() || renderer.accumulated() == 0 ||
      renderer.pass_underway()) {
    return false;
  }
  if (renderer.accumulated() == p.samples_at_last_frame || p.frames_sent != p.acknowledged) {
    return false;
  }
  const Settings& settings = scene.settings();
  const bool first_of_picture = p.samples_at_last_frame == NONE || p.samples_at_last_frame == 0;
  return first_of_picture || renderer.accumulated() >= settings.samples ||
         Clock::now() - p.last_frame >= std::chrono::milliseconds(settings.frame_interval);
}

// Reads the picture back, raw or denoised, and hands it to the writer; false when the writer
// has ended.
bool send_frame(gpu::Renderer& renderer, Pacing& p, Sender<Outbound>& outbox, bool denoised) {
  std::optional<gpu::Picture> picture =
      renderer.read_frame(denoised ? gpu::Frame::Denoised : gpu::Frame::Rendered);
  if (!picture) return true;
  p.frames_sent += 1;
  FrameHeader header{p.frames_sent, picture->width, picture->height, renderer.accumulated(),
                     p.ms_per_sample};
  if (!outbox.send(outbound::Frame{header, std::move(picture->pixels)})) return false;
  p.samples_at_last_frame = renderer.accumulated();
  p.last_frame = Clock::now();
  return true;
}

// Applies `item` (when `got` is an item) and every message queued after it; the status to end
// with when one of them ends the server.
std::optional<ExitStatus> take_all(Received got, FromHost& item, Receiver<FromHost>& inbox,
                                   Scene& scene, Pacing& p, Sender<Outbound>& outbox) {
  while (got == Received::Item) {
    if (auto* error = std::get_if<ProtocolError>(&item)) {
      send_error(outbox, error->text());
      return ExitStatus::BadInput;
    }
    Outcome outcome = scene.apply(std::get<Inbound>(std::move(item)));
    if (std::holds_alternative<outcome::Quit>(outcome)) return ExitStatus::Normal;
    if (auto* ack = std::get_if<outcome::Acknowledged>(&outcome)) p.acknowledged = ack->frame_seq;
    got = inbox.try_recv(item);
  }
  return std::nullopt;
}

// The loop itself; returns the exit status. Errors reach the host before it returns.
ExitStatus run_loop(gpu::Renderer& renderer, Receiver<FromHost>& inbox, Sender<Outbound>& outbox,
                    const ServeOptions& options) {
  Scene scene;
  Pacing p;
  for (;;) {
    // Wait for the host as long as there is nothing else to do, then take every message.
    FromHost item;
    Received got = receive(inbox, how_to_wait(scene, renderer, p), item);
    // A writer that has ended (standard output failed) also closes the inbox to wake the wait:
    // the host reads nothing more, so nothing more is rendered.
    if (got == Received::Closed || !outbox.connected()) return ExitStatus::Normal;
    if (std::optional<ExitStatus> end = take_all(got, item, inbox, scene, p, outbox)) return *end;

    if (scene.changes.any()) {
      const Clock::time_point now = Clock::now();
      // Before the first frame, a scene arriving over several turns is not a run of edits.
      const bool soon_after_the_last = p.frames_sent > 0 && milliseconds(now - p.last_restart) <
                                                                RESTARTS_PER_PASS * p.ms_per_sample;
      p.preview_owed = (renderer.accumulated() == 0 &&
                        (renderer.pass_underway() || p.samples_at_last_frame == 0)) ||
                       soon_after_the_last;
      p.last_restart = now;
      p.samples_at_last_frame = NONE;
      const bool large =
          scene.changes.geometry || scene.changes.textures || scene.changes.view_size;
      renderer.sync(scene);
      // Texels, meshes and their trees are decoded on the reader's thread and freed on this
      // one, in many large sizes; the free space they leave in glibc's heaps fragments and
      // stays resident (190 MB grew to 735 MB in four minutes of mixed edits) unless it is
      // handed back. Not at every edit: each time, the frames' blocks fault in again.
      if (large && Clock::now() - p.last_trim >= TRIM_EVERY) {
        malloc_trim(0);
        p.last_trim = Clock::now();
      }
    }

    // When a whole pass is slow, or the last picture was dropped before its first sample, a
    // new picture shows at once as a coarse preview: a frame of 0 samples, outside the mean
    // and outside the estimate of a pass.
    const bool ready = scene.camera_known() && scene.view_known();
    if (options.previews && ready && p.samples_at_last_frame == NONE &&
        renderer.accumulated() == 0 && p.frames_sent == p.acknowledged) {
      const std::uint32_t block =
          preview_block(p.ms_per_sample, scene.settings().frame_interval, p.preview_owed);
      if (block > 1 && renderer.preview(scene, block)) {
        renderer.wait();
        if (reported_failure(renderer, outbox)) return ExitStatus::RenderFailure;
        if (!send_frame(renderer, p, outbox, false)) return ExitStatus::Normal;
        continue;
      }
    }

    // A slow pass is not begun while a frame may go out (the host's answer came only after
    // the last pass was done): the frame would wait for all of the next one.
    if (renderer.passes_in_bands() && frame_wanted(scene, renderer, p) &&
        !send_frame(renderer, p, outbox, options.denoise)) {
      return ExitStatus::Normal;
    }

    // About 14 ms of GPU work, by the running estimate of one pass: several passes, or some
    // bands of a slow one, so that an edit never waits for the rest of a pass.
    if (!renderer.pass_underway()) {
      p.pass_ms = 0;
      p.pass_compiled = false;
    }
    const std::size_t compiled = renderer.pipeline_count();
    const Clock::time_point start = Clock::now();
    const std::uint32_t passes =
        renderer.render(scene, sample_budget(renderer, p.ms_per_sample), TURN_MS);
    if (passes > 0 || renderer.pass_underway()) {
      // Messages are taken while the GPU works, so that the host's writes never block behind
      // a long pass (one that compiles a kernel variant may take many seconds); the scene
      // they change is synced at the next turn.
      std::optional<ExitStatus> end;
      renderer.wait(TURN_WAIT, [&] {
        FromHost next;
        end = take_all(inbox.try_recv(next), next, inbox, scene, p, outbox);
        return !end;
      });
      if (end) return *end;
      p.pass_ms += milliseconds(Clock::now() - start);
      // A turn that compiled a new variant of the kernel timed the compiler, not the passes.
      p.pass_compiled = p.pass_compiled || renderer.pipeline_count() != compiled;
      if (passes > 0 && !p.pass_compiled) {
        p.ms_per_sample = static_cast<float>(0.7 * p.ms_per_sample + 0.3 * p.pass_ms / passes);
        renderer.set_sample_ms(p.ms_per_sample);
      }
      if (options.after_passes) options.after_passes(renderer);
    }
    if (reported_failure(renderer, outbox)) return ExitStatus::RenderFailure;

    if (frame_wanted(scene, renderer, p) && !send_frame(renderer, p, outbox, options.denoise))
      return ExitStatus::Normal;
  }
}

}  // namespace

ExitStatus serve(const ServeOptions& options) {
  // The inbound channel comes first so that the writer can close it when it ends.
  auto [reader_end, inbox] = make_channel<FromHost>(64);
  auto [outbox, writer_end] = make_channel<Outbound>(2);
  std::thread writer = spawn([rx = std::move(writer_end), wake = inbox.closer()]() mutable {
    run_writer(std::move(rx), STDOUT_FILENO);
    wake.close();
  });

  ExitStatus status = ExitStatus::NoRenderer;
  {
    auto created =
        gpu::Renderer::create({.guides = options.denoise, .binding_cap = options.binding_cap});
    if (!created) {
      send_error(outbox, created.error());
    } else {
      gpu::Renderer renderer = std::move(*created);
      outbox.send(outbound::Ready{renderer.description()});
      // The reader may sit in a read of standard input until the process ends: never joined.
      spawn([tx = std::move(reader_end)]() mutable {
        run_reader(std::move(tx), STDIN_FILENO);
      }).detach();
      status = run_loop(renderer, inbox, outbox, options);
    }
  }
  inbox.close();
  // The writer finishes what is queued, the last error for instance, then ends.
  outbox.close();
  writer.join();
  return status;
}

}  // namespace quorrin
