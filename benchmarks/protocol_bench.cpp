// Decoding speed of the two bulkiest messages, next to a plain memcpy of the same payload in
// the same run: a mesh of a million vertices with normals and uvs, and a 4096 × 4096 texture.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "protocol/decode.h"

namespace quorrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put_u32(Bytes& out, std::uint32_t v) {
  out.insert(out.end(), reinterpret_cast<std::uint8_t*>(&v),
             reinterpret_cast<std::uint8_t*>(&v) + 4);
}
void put_f32(Bytes& out, float v) {
  out.insert(out.end(), reinterpret_cast<std::uint8_t*>(&v),
             reinterpret_cast<std::uint8_t*>(&v) + 4);
}

// A 1000 × 1000 grid of vertices, two triangles per cell: 1,000,000 vertices and 5,988,006
// indices, about 56 MB.
const Bytes& mesh_payload() {
  static const Bytes payload = [] {
    constexpr std::uint32_t SIDE = 1000, VERTICES = SIDE * SIDE, CELLS = (SIDE - 1) * (SIDE - 1);
    Bytes out;
    out.reserve(13 + VERTICES * 32 + CELLS * 24);
    put_u32(out, 1);
    put_u32(out, VERTICES);
    put_u32(out, CELLS * 6);
    out.push_back(3);  // normals and uvs
    for (std::uint32_t v = 0; v < VERTICES; ++v) {
      put_f32(out, float(v % SIDE));
      put_f32(out, 0);
      put_f32(out, float(v / SIDE));
    }
    for (std::uint32_t v = 0; v < VERTICES; ++v) put_f32(out, 0), put_f32(out, 1), put_f32(out, 0);
    for (std::uint32_t v = 0; v < VERTICES; ++v)
      put_f32(out, float(v % SIDE) / SIDE), put_f32(out, float(v / SIDE) / SIDE);
    for (std::uint32_t y = 0; y + 1 < SIDE; ++y) {
      for (std::uint32_t x = 0; x + 1 < SIDE; ++x) {
        const std::uint32_t a = y * SIDE + x, b = a + 1, c = a + SIDE, d = c + 1;
        for (std::uint32_t i : {a, b, c, c, b, d}) put_u32(out, i);
      }
    }
    return out;
  }();
  return payload;
}

// 4096 × 4096 sRGB texels of 4 bytes: 64 MiB.
const Bytes& texture_payload() {
  static const Bytes payload = [] {
    constexpr std::uint32_t SIDE = 4096;
    Bytes out;
    put_u32(out, 2);
    put_u32(out, SIDE);
    put_u32(out, SIDE);
    out.push_back(0);
    out.resize(13 + std::size_t{SIDE} * SIDE * 4);
    for (std::size_t i = 13; i < out.size(); ++i) out[i] = std::uint8_t(i * 31);
    return out;
  }();
  return payload;
}

void report(benchmark::State& state, std::size_t bytes) {
  state.counters["GB/s"] = benchmark::Counter(double(bytes) * double(state.iterations()) / 1e9,
                                              benchmark::Counter::kIsRate);
}

void decode_payload(benchmark::State& state, std::uint8_t kind, const Bytes& payload) {
  for (auto _ : state) {
    Decoded<Inbound> message = decode(kind, payload);
    if (!message) state.SkipWithError(message.error().text().c_str());
    benchmark::DoNotOptimize(message);
  }
  report(state, payload.size());
}

// Into one destination, written before timing starts: the rate of the copy alone.
void memcpy_reused(benchmark::State& state, const Bytes& payload) {
  Bytes target(payload.size());
  for (auto _ : state) {
    std::memcpy(target.data(), payload.data(), payload.size());
    benchmark::ClobberMemory();
  }
  report(state, payload.size());
}

// Into a new list each time, allocated as decoding allocates its lists: the copy and the
// operating system's fresh pages.
void memcpy_fresh(benchmark::State& state, const Bytes& payload) {
  for (auto _ : state) {
    List<std::uint8_t> target(payload.size());
    std::memcpy(target.data(), payload.data(), payload.size());
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  report(state, payload.size());
}

void BM_DecodeMesh(benchmark::State& state) { decode_payload(state, KIND_MESH, mesh_payload()); }
void BM_MemcpyMesh(benchmark::State& state) { memcpy_reused(state, mesh_payload()); }
void BM_MemcpyMeshFresh(benchmark::State& state) { memcpy_fresh(state, mesh_payload()); }
void BM_DecodeTexture(benchmark::State& state) {
  decode_payload(state, KIND_TEXTURE, texture_payload());
}
void BM_MemcpyTexture(benchmark::State& state) { memcpy_reused(state, texture_payload()); }
void BM_MemcpyTextureFresh(benchmark::State& state) { memcpy_fresh(state, texture_payload()); }

BENCHMARK(BM_DecodeMesh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyMesh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyMeshFresh)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeTexture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyTexture)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MemcpyTextureFresh)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorrin

BENCHMARK_MAIN();
