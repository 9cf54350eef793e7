#include "host/study/scheduler.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>

#include "host/common/number_format.h"

namespace nerola::host::study {
namespace {

constexpr std::int64_t kFinish = -1;
// How often the coordinator looks at the stop flag while every worker is busy.
constexpr int kPollMilliseconds = 200;

bool WriteAll(int fd, const void* data, size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool ReadAll(int fd, void* data, size_t size) {
  char* p = static_cast<char*>(data);
  while (size > 0) {
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// The worker's side: samples come in as indices, outcomes go out as a
// length and the encoded bytes. It never returns.
[[noreturn]] void WorkerLoop(StudyModel& model, const Design& design, int in, int out) {
  // Ctrl-C reaches the whole process group; the coordinator decides.
  signal(SIGINT, SIG_IGN);
  while (true) {
    std::int64_t sample = kFinish;
    if (!ReadAll(in, &sample, sizeof sample) || sample == kFinish) _exit(0);
    const std::string bytes = EncodeOutcome(sample, model.Run(design.values[sample]));
    const std::uint64_t size = bytes.size();
    if (!WriteAll(out, &size, sizeof size) || !WriteAll(out, bytes.data(), bytes.size())) _exit(1);
  }
}

using Clock = std::chrono::steady_clock;

struct Worker {
  pid_t pid = -1;
  int to = -1, from = -1;
  std::int64_t sample = kFinish;  // the one it runs
  Clock::time_point started;      // when it was handed that sample
  std::string buffer;             // bytes read so far
};

Worker Spawn(StudyModel& model, const Design& design, const std::vector<Worker>& others) {
  int down[2], up[2];
  if (pipe(down) != 0) throw std::runtime_error("cannot create a pipe");
  if (pipe(up) != 0) {
    ::close(down[0]);
    ::close(down[1]);
    throw std::runtime_error("cannot create a pipe");
  }
  // The child must not inherit buffered output it would write twice.
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid < 0) {
    const std::string reason = std::strerror(errno);
    for (int fd : {down[0], down[1], up[0], up[1]}) ::close(fd);
    throw std::runtime_error("cannot start a worker: " + reason);
  }
  if (pid == 0) {
    ::close(down[1]);
    ::close(up[0]);
    for (const Worker& w : others) {
      ::close(w.to);
      ::close(w.from);
    }
    WorkerLoop(model, design, down[0], up[1]);
  }
  ::close(down[0]);
  ::close(up[1]);
  Worker w;
  w.pid = pid;
  w.to = down[1];
  w.from = up[0];
  return w;
}

std::string DeathOf(int status) {
  if (WIFSIGNALED(status)) {
    const int sig = WTERMSIG(status);
    return "the worker process died of signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
  }
  if (WIFEXITED(status)) {
    return "the worker process exited with status " + std::to_string(WEXITSTATUS(status));
  }
  return "the worker process ended";
}

RunOutcome Timeout(double seconds, double max_run_seconds) {
  RunOutcome timeout;
  timeout.status = RunStatus::kTimeout;
  timeout.seconds = seconds;
  timeout.message =
      "ended after " + std::to_string(static_cast<long>(seconds)) +
      " s, longer than [study] max_run_seconds = " + FormatSignificant(max_run_seconds, 6) + " s";
  return timeout;
}

void Close(Worker& w) {
  if (w.to >= 0) ::close(w.to);
  if (w.from >= 0) ::close(w.from);
  w.to = w.from = -1;
}

// The worker processes of one study, owned: however the coordinator leaves
// (every sample done, a stop, an exception of the writer such as a full
// disk), each worker's pipes are closed, a busy one is told to stop, and
// every process is reaped before the study returns.
struct WorkerPool {
  std::vector<Worker> workers;
  WorkerPool() = default;
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;
  ~WorkerPool() {
    for (Worker& w : workers) Retire(w);
  }
  // A closed pipe ends an idle worker's loop; a busy one stops at its run's
  // next step. The run in progress is abandoned, not recorded.
  static void Retire(Worker& w) {
    if (w.pid < 0) return;
    if (w.sample != kFinish) kill(w.pid, SIGTERM);
    Close(w);
    while (waitpid(w.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    w.pid = -1;
  }
};

}  // namespace

RunOutcome RunBounded(StudyModel& model, std::span<const double> values, double max_run_seconds) {
  int up[2];
  if (pipe(up) != 0) throw std::runtime_error("cannot create a pipe");
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
  const Clock::time_point start = Clock::now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error(std::string("cannot start a run: ") + std::strerror(errno));
  if (pid == 0) {
    ::close(up[0]);
    const std::string bytes = EncodeOutcome(0, model.Run(values));
    const std::uint64_t size = bytes.size();
    const bool sent = WriteAll(up[1], &size, sizeof size) && WriteAll(up[1], bytes.data(), size);
    _exit(sent ? 0 : 1);
  }
  ::close(up[1]);
  std::string buffer;
  while (true) {
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (seconds > max_run_seconds) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
      ::close(up[0]);
      return Timeout(seconds, max_run_seconds);
    }
    pollfd fd{up[0], POLLIN, 0};
    const int left = static_cast<int>(std::ceil((max_run_seconds - seconds) * 1000));
    const int ready = poll(&fd, 1, std::clamp(left, 1, kPollMilliseconds));
    if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
    if (ready <= 0) continue;
    char chunk[65536];
    const ssize_t n = ::read(up[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n > 0) {
      buffer.append(chunk, static_cast<size_t>(n));
      continue;
    }
    // The child is done: its whole message, or it died before.
    ::close(up[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    std::uint64_t size = 0;
    if (buffer.size() >= sizeof size) std::memcpy(&size, buffer.data(), sizeof size);
    if (buffer.size() >= sizeof size && buffer.size() == sizeof size + size) {
      RunOutcome outcome;
      DecodeOutcome(buffer.substr(sizeof size), outcome);
      return outcome;
    }
    RunOutcome crashed;
    crashed.status = RunStatus::kCrashed;
    crashed.message = DeathOf(status);
    crashed.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return crashed;
  }
}

bool RunOnLocalWorkers(StudyModel& model, const Design& design,
                       const std::vector<std::int64_t>& pending, int workers,
                       const OnResult& on_result, std::optional<double> max_run_seconds) {
  size_t next = 0;
  WorkerPool workers_owned;
  std::vector<Worker>& pool = workers_owned.workers;
  auto hand_out = [&](Worker& w) {
    w.sample = next < pending.size() ? pending[next++] : kFinish;
    w.started = Clock::now();
    if (!WriteAll(w.to, &w.sample, sizeof w.sample) && w.sample != kFinish) {
      // Dead already: its pipe's end shows it, and the sample is recorded then.
    }
  };
  const size_t count = std::min<size_t>(std::max(workers, 1), pending.size());
  for (size_t i = 0; i < count; ++i) {
    pool.push_back(Spawn(model, design, pool));
    hand_out(pool.back());
  }
  size_t busy = count;
  std::vector<pollfd> fds;
  while (busy > 0 && !StopRequested()) {
    fds.clear();
    for (const Worker& w : pool) fds.push_back({w.sample == kFinish ? -1 : w.from, POLLIN, 0});
    const int ready = poll(fds.data(), fds.size(), kPollMilliseconds);
    if (ready < 0 && errno != EINTR) throw std::runtime_error("poll failed");
    if (max_run_seconds) {
      // Ended with SIGKILL: a run that takes too long may be stuck where
      // nothing looks at a gentler signal.
      const Clock::time_point now = Clock::now();
      for (size_t i = 0; i < pool.size(); ++i) {
        Worker& w = pool[i];
        if (w.sample == kFinish || w.to < 0) continue;
        const double seconds = std::chrono::duration<double>(now - w.started).count();
        if (seconds <= *max_run_seconds) continue;
        kill(w.pid, SIGKILL);
        waitpid(w.pid, nullptr, 0);
        Close(w);
        const RunOutcome timeout = Timeout(seconds, *max_run_seconds);
        const std::int64_t sample = w.sample;
        w.sample = kFinish;
        fds[i].revents = 0;  // what poll saw was the ended worker's
        on_result(sample, timeout);
        if (next < pending.size() && !StopRequested()) {
          w = Spawn(model, design, pool);
          hand_out(w);
        } else {
          --busy;
        }
      }
    }
    for (size_t i = 0; i < pool.size() && ready > 0; ++i) {
      if (fds[i].revents == 0) continue;
      Worker& w = pool[i];
      char chunk[65536];
      const ssize_t n = ::read(w.from, chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        w.buffer.append(chunk, static_cast<size_t>(n));
        std::uint64_t size = 0;
        if (w.buffer.size() < sizeof size) continue;
        std::memcpy(&size, w.buffer.data(), sizeof size);
        if (w.buffer.size() < sizeof size + size) continue;
        RunOutcome outcome;
        const std::int64_t sample = DecodeOutcome(w.buffer.substr(sizeof size, size), outcome);
        w.buffer.erase(0, sizeof size + size);
        on_result(sample, outcome);
        hand_out(w);
        if (w.sample == kFinish) {
          --busy;
          WorkerPool::Retire(w);
        }
        continue;
      }
      // The worker is gone in the middle of a sample: that sample crashed.
      int status = 0;
      waitpid(w.pid, &status, 0);
      w.pid = -1;
      Close(w);
      RunOutcome crashed;
      crashed.status = RunStatus::kCrashed;
      crashed.message = DeathOf(status);
      const std::int64_t sample = w.sample;
      w.sample = kFinish;
      on_result(sample, crashed);
      if (next < pending.size() && !StopRequested()) {
        w = Spawn(model, design, pool);
        hand_out(w);
      } else {
        --busy;
      }
    }
  }
  // Stopped: the runs in progress are abandoned (the pool's end), not
  // recorded; a resumed study runs them again.
  return busy == 0 && next == pending.size();
}

}  // namespace nerola::host::study
