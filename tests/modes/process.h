#pragma once
// The offline modes run as the user runs them: the built executable with its standard output
// and standard error caught in files, and recordings written as the host would send them.
#include <gtest/gtest.h>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/test_scene.h"
#include "support/child.h"

namespace quorrin::test {

using Bytes = std::vector<std::uint8_t>;

inline Bytes read_bytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

inline std::string read_text(const std::string& path) {
  Bytes bytes = read_bytes(path);
  return std::string(bytes.begin(), bytes.end());
}

inline void write_bytes(const std::string& path, const Bytes& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
}

// A fresh folder for one test's files, removed when the test program ends.
inline std::string scratch_folder() {
  static struct Folders {
    std::vector<std::string> made;
    ~Folders() {
      for (const std::string& folder : made) std::filesystem::remove_all(folder);
    }
  } folders;
  std::string pattern = ::testing::TempDir() + "quorrin_modes_XXXXXX";
  if (!mkdtemp(pattern.data())) std::abort();
  folders.made.push_back(pattern);
  return pattern + "/";
}

struct Ran {
  int status = -1;
  std::string out, err;
};

// Which of the child's standard streams are a terminal instead of a file.
struct Terminal {
  bool input = false;  // the terminal's user types the end of input (control-D) at once
  bool error = false;  // what the child writes there becomes Ran::err, line feeds as "\r\n"
};

// Starts the executable with the arguments (the program's path is put in front), its standard
// output and error in the folder's files "stdout" and "stderr", except the streams that
// `terminal` names, which go to `device`, a terminal whose other end, `controller`, the child
// does not keep.
inline pid_t start_executable(std::vector<std::string> arguments, const std::string& folder,
                              Terminal terminal = {}, int device = -1, int controller = -1) {
  const std::string out = folder + "stdout", err = folder + "stderr";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (terminal.input)
    posix_spawn_file_actions_adddup2(&actions, device, 0);
  else
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (terminal.error)
    posix_spawn_file_actions_adddup2(&actions, device, 2);
  else
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (controller >= 0) posix_spawn_file_actions_addclose(&actions, controller);
  arguments.insert(arguments.begin(), QUORRIN_EXECUTABLE);
  std::vector<char*> argv;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned =
      posix_spawn(&pid, QUORRIN_EXECUTABLE, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) std::abort();
  return pid;
}

// The child's exit status, or 128 + the signal that ended it.
inline int status_of(pid_t pid) {
  int raw = 0;
  waitpid(pid, &raw, 0);
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Runs the executable with the arguments (the program's path is put in front) and waits.
inline Ran run_executable(std::vector<std::string> arguments, const std::string& folder,
                          Terminal terminal = {}) {
  int controller = -1, device = -1;
  if ((terminal.input || terminal.error) &&
      openpty(&controller, &device, nullptr, nullptr, nullptr) != 0)
    std::abort();
  const pid_t pid = start_executable(std::move(arguments), folder, terminal, device, controller);
  std::string shown;  // what reached the terminal
  if (controller >= 0) {
    close(device);
    if (terminal.input && write(controller, "\x04", 1) != 1) std::abort();
    // Read until the child's end of the terminal closes, so that it never blocks on a full one.
    char chunk[4096];
    for (ssize_t n; (n = read(controller, chunk, sizeof chunk)) > 0;)
      shown.append(chunk, static_cast<std::size_t>(n));
    close(controller);
  }
  const int status = status_of(pid);
  return {status, read_text(folder + "stdout"),
          terminal.error ? shown : read_text(folder + "stderr")};
}

struct Sent {
  std::uint8_t kind;
  Inbound message;
};

constexpr std::uint32_t SIDE = 32;

// A grey sphere seen from 4 units away under a white sky, SIDE x SIDE pixels; with a
// transparent backdrop the corners, where camera rays leave the scene, have alpha 0.
inline std::vector<Sent> sphere_scene(std::uint32_t samples, bool transparent_backdrop = false) {
  Material grey;
  grey.base_colour = {0.5f, 0.5f, 0.5f, 1};
  const float t = 0.36397f;  // tan(20 degrees)
  Settings settings;
  settings.samples = samples;
  settings.transparent_backdrop = transparent_backdrop;
  return {{KIND_MESH, inbound::Mesh{1, bench::sphere_mesh(16)}},
          {KIND_MATERIAL_FULL, inbound::Material{1, grey}},
          {KIND_INSTANCES, inbound::Instances{{{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0}, 1, 1}}}},
          {KIND_ENVIRONMENT, inbound::Environment{}},
          {KIND_CAMERA,
           inbound::Camera{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 4, 1},
                           {t, 0, 0, 0, 0, t, 0, 0, 0, 0, 0, -4.9995f, 0, 0, -1, 5.0005f}}},
          {KIND_VIEW, inbound::View{SIDE, SIDE}},
          {KIND_SETTINGS_FULL, inbound::Settings{settings}}};
}

// The messages framed one after the other, as a recording holds them.
inline Bytes recording(const std::vector<Sent>& messages) {
  Bytes bytes;
  for (const Sent& s : messages) {
    Bytes one = framed(s.kind, encode(s.kind, s.message));
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  return bytes;
}

}  // namespace quorrin::test
