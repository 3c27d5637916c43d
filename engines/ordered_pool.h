// A pool of worker threads over the samples of a data file whose results come out in the file's
// order: the commands over whole files (magmarin liquidus, redox, melt, saturation, run --all)
// compute samples side by side but write them one after the other, so that a run on N cores
// writes the same bytes as a run on one.
//
// Results wait in a reorder buffer until every sample before them is written. The buffer holds at
// most `window` samples beyond the oldest one not yet written; a worker that would go beyond waits,
// so memory stays flat however long the file is, even behind one slow sample.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/user_channel.h"

namespace magmarin {

template <class TItem, class TResult>
struct TOrderedPool {
  // Items quicker than this are taken several at a time, at most MaxChunk.
  static constexpr long QuickItemMicroseconds = 200;
  static constexpr std::size_t MaxChunk = 32;

  // The next item, false at the end. Called by one thread at a time, in order: it may read a file.
  using TSource = std::function<bool(TItem&)>;
  // The work on one item by worker 0..jobs-1 (each worker its own state). An exception ends the
  // pool and is raised again by Run once every worker has stopped.
  using TWork = std::function<TResult(int worker, TItem& item)>;
  // Called on the thread of Run, in the source's order.
  using TEmit = std::function<void(TResult& result)>;

  static void Run(int jobs, std::size_t window, const TSource& source, const TWork& work, const TEmit& emit) {
    if (jobs <= 1) {
      TItem item;
      while (source(item)) {
        TResult r = work(0, item);
        emit(r);
      }
      return;
    }
    if (window < static_cast<std::size_t>(jobs)) window = static_cast<std::size_t>(jobs);
    std::mutex m;
    // Helpers wait for room in the window, the thread of Run for the oldest result: each is woken
    // only when what it waits for may have come (a wake-up per sample costs more than a quick sample).
    std::condition_variable roomCv, oldestCv;
    // The reorder buffer: item k's result in slot k % window until written (no item is more than
    // the window beyond the oldest one not yet written), allocated once for the run.
    std::vector<std::optional<TResult>> ready(window);
    auto readyAt = [&](std::size_t k) -> std::optional<TResult>& { return ready[k % window]; };
    std::size_t taken = 0, emitted = 0;
    bool sourceDone = false, stopped = false;
    int finished = 0;  // helpers
    int waiting = 0;   // helpers waiting for room
    std::exception_ptr error;
    auto fail = [&](std::unique_lock<std::mutex>& lock) {
      lock.lock();
      if (!error) error = std::current_exception();
      stopped = true;
      roomCv.notify_all();
      oldestCv.notify_one();
    };

    // The source is read by one worker at a time under a lock of its own, so that reading a
    // sample holds up neither the writing nor the workers handing in results. A worker whose items
    // are quick takes them a few at a time (up to MaxChunk, within its share of the window): a lock
    // hand-over per item of a few tens of microseconds would cost the workers more than the work.
    std::mutex sourceMutex;
    struct TWorker {
      std::size_t chunk = 1;
      std::vector<TItem> items;
      std::vector<TResult> results;
    };
    enum class TTurn { Worked, NoRoom, Over };
    // One turn of worker w: its next items taken and worked. A helper waits for room in the
    // window; the thread of Run, which also writes, does not.
    auto turn = [&](int w, TWorker& s, bool waitForRoom) {
      auto over = [&] { return stopped || sourceDone; };
      auto room = [&] { return taken - emitted < window; };
      // No one waits for room holding the source: the thread of Run takes the source to work
      // between its writing, and only its writing makes room.
      std::unique_lock<std::mutex> reading(sourceMutex, std::defer_lock);
      std::unique_lock<std::mutex> lock(m);
      for (;;) {
        if (waitForRoom && !over() && !room()) {
          ++waiting;
          roomCv.wait(lock, [&] { return over() || room(); });
          --waiting;
        }
        lock.unlock();
        reading.lock();
        lock.lock();
        if (over()) return TTurn::Over;
        if (room()) break;
        if (!waitForRoom) return TTurn::NoRoom;
        reading.unlock();
      }
      const std::size_t share = (window - (taken - emitted)) / static_cast<std::size_t>(jobs);
      const std::size_t want = std::max<std::size_t>(1, std::min(s.chunk, share));
      lock.unlock();
      s.items.clear();
      bool ended = false;
      try {
        while (s.items.size() < want) {
          s.items.emplace_back();
          if (!source(s.items.back())) {
            s.items.pop_back();
            ended = true;
            break;
          }
        }
      } catch (...) {
        fail(lock);
        return TTurn::Over;
      }
      lock.lock();
      if (ended) {
        sourceDone = true;
        roomCv.notify_all();  // the helpers waiting for room stop
      }
      const std::size_t first = taken;
      taken += s.items.size();
      lock.unlock();
      reading.unlock();
      if (s.items.empty()) return TTurn::Over;
      s.results.clear();
      const auto start = std::chrono::steady_clock::now();
      try {
        for (TItem& item : s.items) s.results.push_back(work(w, item));
      } catch (...) {
        fail(lock);
        return TTurn::Over;
      }
      const auto each = (std::chrono::steady_clock::now() - start) / static_cast<long>(s.items.size());
      s.chunk = each < std::chrono::microseconds(QuickItemMicroseconds) ? std::min(2 * s.chunk, MaxChunk) : 1;
      lock.lock();
      for (std::size_t i = 0; i < s.results.size(); ++i) readyAt(first + i).emplace(std::move(s.results[i]));
      if (emitted >= first && emitted < first + s.results.size()) oldestCv.notify_one();
      return ended ? TTurn::Over : TTurn::Worked;
    };
    auto helper = [&](int w) {
      TWorker s;
      while (turn(w, s, true) == TTurn::Worked) {
      }
      std::lock_guard<std::mutex> lock(m);
      ++finished;
      oldestCv.notify_one();
    };
    std::vector<std::thread> threads;
    threads.reserve(static_cast<std::size_t>(jobs - 1));
    for (int w = 1; w < jobs; ++w) threads.emplace_back(helper, w);

    // The thread of Run is worker 0 and the writer: between its own turns it writes every result
    // that is next in order (outside the lock; they count as under way against the window until
    // written), and it waits only when it can neither write nor take work. On a machine with as
    // many cores as workers no third thread then takes a core from a worker at every wake-up.
    TWorker mine;
    bool mineOver = false;
    std::vector<TResult> next;
    std::unique_lock<std::mutex> lock(m);
    for (;;) {
      next.clear();
      for (std::size_t k = emitted; k < taken && readyAt(k).has_value(); ++k) {
        next.push_back(std::move(*readyAt(k)));
        readyAt(k).reset();
      }
      if (!next.empty()) {
        lock.unlock();
        std::size_t written = 0;
        try {
          for (; written < next.size(); ++written) emit(next[written]);
        } catch (...) {
          fail(lock);
          break;
        }
        lock.lock();
        // Helpers waiting for room are woken once half the window is free, not at every sample
        // written: a helper waits only with nothing of its own under way, and until then the
        // thread of Run leaves the room to them (below), so the writing drains the window down
        // past that mark.
        emitted += written;
        if (waiting > 0 && taken - emitted <= window / 2) roomCv.notify_all();
        continue;
      }
      if (!mineOver && !stopped && !sourceDone && taken - emitted < window &&
          (waiting == 0 || taken - emitted <= window / 2)) {
        lock.unlock();
        mineOver = turn(0, mine, false) == TTurn::Over;
        lock.lock();
        continue;
      }
      // Only helpers still have results to come (room is made only here, by writing).
      if (finished == jobs - 1) break;  // every worker has stopped and nothing more will come
      oldestCv.wait(
          lock, [&] { return (emitted < taken && readyAt(emitted).has_value()) || finished == jobs - 1; });
    }
    lock.unlock();
    for (std::thread& t : threads) t.join();
    if (error) std::rethrow_exception(error);
  }
};

// The lines and messages of one sample computed off the writing thread, kept in their order and
// handed to the real channel when the sample's turn comes. A question is answered `Answer` at once
// and passed on as asked when replayed (a terminal then shows it after the fact).
class TDeferredChannel : public IUserChannel {
 public:
  void ReportLine(const std::string& line) override { events_.push_back({TKind::Report, line, {}}); }
  void DebugLine(const std::string& line) override { events_.push_back({TKind::Debug, line, {}}); }
  void ShowMessage(const std::string& text, TMessageKind kind) override {
    events_.push_back({TKind::Message, text, kind});
  }
  TAbortIgnore AskAbortOrIgnore(const std::string& text) override {
    events_.push_back({TKind::Question, text, {}});
    return Answer;
  }
  TAbortIgnore Answer = TAbortIgnore::Ignore;
  // What is to be said only when the sample's turn comes, on the real channel: a message that
  // depends on what the samples before it said (in file order, whichever worker finished first).
  void Later(std::function<void(IUserChannel&)> say) {
    events_.push_back({TKind::Later, {}, {}, std::move(say)});
  }

  bool Empty() const { return events_.empty(); }
  // Passes every event on in order and forgets them.
  void Replay(IUserChannel& to) {
    for (const TEvent& e : events_) {
      switch (e.Kind) {
        case TKind::Report:
          to.ReportLine(e.Text);
          break;
        case TKind::Debug:
          to.DebugLine(e.Text);
          break;
        case TKind::Message:
          to.ShowMessage(e.Text, e.MessageKind);
          break;
        case TKind::Question:
          (void)to.AskAbortOrIgnore(e.Text);
          break;
        case TKind::Later:
          e.Say(to);
          break;
      }
    }
    events_.clear();
  }

 private:
  enum class TKind { Report, Debug, Message, Question, Later };
  struct TEvent {
    TKind Kind;
    std::string Text;
    TMessageKind MessageKind;
    std::function<void(IUserChannel&)> Say = nullptr;
  };
  std::vector<TEvent> events_;
};

}  // namespace magmarin
