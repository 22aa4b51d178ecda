#include <gtest/gtest.h>

#include "support/scenes.h"

namespace quorrin::test {
namespace {

using namespace std::chrono_literals;

// Waiting for the GPU with something to do meanwhile: it is done while the pass goes on, and
// the wait ends early when it says so.
TEST(Wait, CallsMeanwhileUntilThePassIsDoneOrItSaysStop) {
  auto created = gpu::Renderer::create();
  ASSERT_TRUE(created) << created.error();
  gpu::Renderer& r = *created;
  // A pass of 2048 x 2048 pixels is still running the moment it has been submitted.
  Scene scene = sphere_scene(diffuse(0.5f, 0.5f, 0.5f), 2048, 4);
  r.sync(scene);

  ASSERT_EQ(r.render(scene, 1), 1u);
  int calls = 0;
  EXPECT_TRUE(r.wait(0ms, [&] { return ++calls > 0; }));
  EXPECT_GE(calls, 1);

  ASSERT_EQ(r.render(scene, 1), 1u);
  EXPECT_FALSE(r.wait(0ms, [] { return false; }));
  r.wait();
  EXPECT_EQ(r.failure(), std::nullopt);
  EXPECT_EQ(r.accumulated(), 2u);
}

}  // namespace
}  // namespace quorrin::test
