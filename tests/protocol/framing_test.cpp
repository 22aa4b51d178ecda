#include "protocol/framing.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace quorrin {
namespace {

using Bytes = std::vector<std::uint8_t>;

// A descriptor whose reads return exactly these bytes, then the end of input.
struct MemoryFile {
  explicit MemoryFile(const Bytes& bytes) : fd(memfd_create("framing", 0)) {
    EXPECT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    lseek(fd, 0, SEEK_SET);
  }
  ~MemoryFile() { close(fd); }
  Bytes contents() const {
    Bytes all(static_cast<std::size_t>(lseek(fd, 0, SEEK_END)));
    EXPECT_EQ(pread(fd, all.data(), all.size(), 0), static_cast<ssize_t>(all.size()));
    return all;
  }
  int fd;
};

Bytes le32(std::uint32_t v) {
  return {Bytes::value_type(v), Bytes::value_type(v >> 8), Bytes::value_type(v >> 16),
          Bytes::value_type(v >> 24)};
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::string outcome(const Bytes& input) {
  MemoryFile file(input);
  InputStream in(file.fd, 16);  // a small buffer exercises refills and direct reads
  ReadOutcome<RawMessage> got = read_raw_message(in);
  if (std::holds_alternative<EndOfInput>(got)) return "end";
  if (auto* e = std::get_if<ProtocolError>(&got)) return e->text();
  const RawMessage& m = std::get<RawMessage>(got);
  return "kind " + std::to_string(m.kind()) + ", " + std::to_string(m.payload().size()) + " bytes";
}

TEST(ReadRawMessage, EndsAndErrors) {
  struct Case {
    const char* name;
    Bytes input;
    std::string expected;
  } cases[] = {
      {"empty input", {}, "end"},
      {"one byte of a length", {7}, "end"},
      {"three bytes of a length", {7, 0, 0}, "end"},
      {"length 0", le32(0), "message ends inside kind"},
      {"just over the limit", le32(0x40000001), "message of 1073741825 bytes is over the limit"},
      {"largest length", le32(0xffffffff), "message of 4294967295 bytes is over the limit"},
      {"short body", cat({le32(10), Bytes(5, 1)}), "io: failed to fill whole buffer"},
      {"kind only", cat({le32(1), {9}}), "kind 9, 0 bytes"},
      {"body longer than the buffer", cat({le32(41), Bytes(41, 2)}), "kind 2, 40 bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(c.input), c.expected) << c.name;
}

TEST(ReadRawMessage, TheLimitItselfIsAllowed) {
  // Not over the limit: the body is read, and this one ends early.
  EXPECT_EQ(outcome(cat({le32(0x40000000), {1, 2, 3}})), "io: failed to fill whole buffer");
}

TEST(ReadRawMessage, ReadsConsecutiveMessagesThenEnds) {
  MemoryFile file(cat({le32(3), {4, 5, 6}, le32(1), {14}, {0, 0}}));
  InputStream in(file.fd, 4);
  auto first = read_raw_message(in);
  ASSERT_TRUE(std::holds_alternative<RawMessage>(first));
  EXPECT_EQ(
      Bytes(std::get<RawMessage>(first).bytes().begin(), std::get<RawMessage>(first).bytes().end()),
      (Bytes{4, 5, 6}));
  auto second = read_raw_message(in);
  ASSERT_TRUE(std::holds_alternative<RawMessage>(second));
  EXPECT_EQ(std::get<RawMessage>(second).kind(), 14);
  EXPECT_TRUE(std::holds_alternative<EndOfInput>(read_raw_message(in)));
}

Bytes written(const Outbound& message) {
  MemoryFile file({});
  {
    OutputStream out(file.fd, 8);
    EXPECT_EQ(write_outbound(out, message), 0);
  }
  return file.contents();
}

TEST(WriteOutbound, ReadyCarriesVersionThreeAndTheDescription) {
  EXPECT_EQ(written(outbound::Ready{"hello"}),
            cat({le32(14), {KIND_READY}, le32(3), le32(5), {'h', 'e', 'l', 'l', 'o'}}));
}

TEST(WriteOutbound, EmptyErrorTextIsACountOfZero) {
  EXPECT_EQ(written(outbound::Error{""}), cat({le32(5), {KIND_ERROR}, le32(0)}));
}

TEST(WriteOutbound, FrameHeaderThenPixels) {
  Bytes pixels(16);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i);
  float ms = 2.5f;
  Bytes ms_bytes(4);
  std::memcpy(ms_bytes.data(), &ms, 4);
  Bytes expected = cat(
      {le32(40), {KIND_FRAME}, le32(7), le32(2), le32(1), le32(33), ms_bytes, {0, 0, 0}, pixels});
  EXPECT_EQ(written(outbound::Frame{{7, 2, 1, 33, ms}, pixels}), expected);
}

TEST(WriteOutbound, ReportsAWriteToAClosedPipe) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  signal(SIGPIPE, SIG_IGN);
  OutputStream out(ends[1]);
  EXPECT_EQ(write_outbound(out, outbound::Error{"gone"}), EPIPE);
  close(ends[1]);
}

}  // namespace
}  // namespace quorrin
