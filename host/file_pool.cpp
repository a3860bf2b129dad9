#include "host/file_pool.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "host/progress_bar.h"
#include "platform/console.h"
#include "platform/interrupt.h"

namespace {

// One file, its report made on the calling thread. Running out of memory on one file fails
// that file, not the whole run.
std::unique_ptr<RunReport> WorkOnOne(WorkerHandlers& handlers, const FileWork& work,
                                     const std::string& path, bool json) {
  auto report = std::make_unique<RunReport>(json);
  try {
    work(handlers, path, *report);
  } catch (const std::bad_alloc&) {
    report = std::make_unique<RunReport>(json);
    report->Failed(path, "out of memory");
  } catch (const std::exception& error) {
    report = std::make_unique<RunReport>(json);
    report->Failed(path, std::string("unexpected failure: ") + error.what());
  }
  return report;
}

// How far the workers may run ahead of the output: a few files each. Reports waiting to be
// put out stay few while the output is slow (a pager, a full pipe), and an interrupt stops
// the run close to the file last put out.
constexpr size_t kFilesAheadPerWorker = 4;
// How often a worker waiting for the output looks for an interrupt, which cannot wake it.
constexpr std::chrono::milliseconds kInterruptPoll(20);

// What the workers share: the next file to take, and the reports done but not yet put out.
class SharedRun {
 public:
  SharedRun(const PluginCatalog& catalog, const std::vector<std::string>& files,
            const FileWork& work, bool json, size_t ahead)
      : catalog_(catalog),
        files_(files),
        work_(work),
        json_(json),
        ahead_(ahead),
        done_(files.size()) {}

  // A worker's life: files in list order until none is left or an interrupt came.
  void Work() {
    WorkerHandlers handlers(catalog_);
    size_t index = 0;
    while (TakeNext(index)) {
      std::unique_ptr<RunReport> report = WorkOnOne(handlers, work_, files_[index], json_);
      std::lock_guard<std::mutex> lock(mutex_);
      done_[index] = std::move(report);
      changed_.notify_all();
    }
    Leave();
  }

  void Join() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++running_;
  }
  void Leave() {
    std::lock_guard<std::mutex> lock(mutex_);
    --running_;
    changed_.notify_all();
  }

  // No worker starts another file: the run is over, or its output failed.
  void Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_ = true;
  }

  // The report of file `index` once it is done; null when no worker will do it.
  std::unique_ptr<RunReport> Take(size_t index) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return done_[index] || running_ == 0; });
    taken_ = index + 1;
    changed_.notify_all();
    return std::move(done_[index]);
  }

 private:
  // The next file for a worker, once the output has come near enough; false when none is
  // left or an interrupt came. A file taken is always finished, so the files started are
  // the first ones of the list.
  bool TakeNext(size_t& index) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      if (stopped_ || InterruptWatch::Interrupted() || next_ >= files_.size()) return false;
      if (next_ < taken_ + ahead_) break;
      changed_.wait_for(lock, kInterruptPoll);
    }
    index = next_++;
    return true;
  }

  const PluginCatalog& catalog_;
  const std::vector<std::string>& files_;
  const FileWork& work_;
  const bool json_;
  const size_t ahead_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Guarded by mutex_:
  size_t next_ = 0;   // the next file to start
  size_t taken_ = 0;  // the files put out
  bool stopped_ = false;
  std::vector<std::unique_ptr<RunReport>> done_;
  unsigned running_ = 0;
};

// Joins the workers however the output ends, a throw included: a thread still joinable when
// it goes would end the program.
class WorkerThreads {
 public:
  explicit WorkerThreads(SharedRun& run) : run_(run) {}
  ~WorkerThreads() {
    run_.Stop();
    for (std::thread& thread : threads_) thread.join();
  }
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Starts `count` workers, or as many as the system gives; the number started.
  size_t Start(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      run_.Join();
      try {
        threads_.emplace_back([this] { run_.Work(); });
      } catch (const std::system_error&) {
        // Fewer threads than asked for still do the work.
        run_.Leave();
        break;
      }
    }
    return threads_.size();
  }

 private:
  SharedRun& run_;
  std::vector<std::thread> threads_;
};

// The files on the calling thread, one after the other; the number started.
size_t WorkHere(const PluginCatalog& catalog, const std::vector<std::string>& files,
                const FileWork& work, ProgressBar& progress, RunReport& report) {
  WorkerHandlers handlers(catalog);
  size_t index = 0;
  for (; index < files.size() && !InterruptWatch::Interrupted(); ++index) {
    progress.Begin(index, files[index]);
    report.Put(*WorkOnOne(handlers, work, files[index], report.Json()));
  }
  return index;
}

// The files on `workers` threads, put out in order on the calling thread; the number started.
size_t WorkAcross(unsigned workers, const PluginCatalog& catalog,
                  const std::vector<std::string>& files, const FileWork& work,
                  ProgressBar& progress, RunReport& report) {
  SharedRun run(catalog, files, work, report.Json(), workers * kFilesAheadPerWorker);
  WorkerThreads threads(run);
  // With no thread to be had, this one does the work.
  if (threads.Start(workers) == 0) return WorkHere(catalog, files, work, progress, report);
  size_t index = 0;
  progress.Begin(0, files.front());
  for (; index < files.size(); ++index) {
    const std::unique_ptr<RunReport> done = run.Take(index);
    if (!done) break;
    report.Put(*done);
    if (index + 1 < files.size()) progress.Begin(index + 1, files[index + 1]);
  }
  return index;
}

}  // namespace

unsigned WorkerCount(unsigned asked, size_t files) {
  unsigned count = asked != 0 ? asked : std::thread::hardware_concurrency();
  count = std::max(count, 1u);
  return static_cast<unsigned>(std::min<size_t>(count, std::max<size_t>(files, 1)));
}

bool WorkOnFiles(const PluginCatalog& catalog, const FileList& list, const PoolSettings& settings,
                 const FileWork& work, RunReport& report, Diagnostics& diagnostics) {
  for (const SkippedEntry& entry : list.skipped) report.Skipped(entry.path, entry.reason);
  const std::vector<std::string>& files = list.files;
  const InterruptWatch watch;
  ProgressBar progress(files.size(), StandardErrorIsTerminal() &&
                                         !(settings.resultsOnOutput && StandardOutputIsTerminal()));
  // Detached however the run ends, so that no message after it reaches a bar that is gone.
  const std::unique_ptr<Diagnostics, void (*)(Diagnostics*)> attached(
      &diagnostics, [](Diagnostics* shown) { shown->AttachProgress(nullptr); });
  diagnostics.AttachProgress(&progress);
  const unsigned workers = WorkerCount(settings.jobs, files.size());
  const size_t started = workers <= 1 || files.empty()
                             ? WorkHere(catalog, files, work, progress, report)
                             : WorkAcross(workers, catalog, files, work, progress, report);
  progress.Finish();
  if (started == files.size()) return true;
  diagnostics.ReportUsage(InterruptedNotice(started, files.size()));
  return false;
}
