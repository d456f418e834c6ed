#include "map_loader.h"

#include <exception>

#include "map_caption.h"

namespace qtx::viewer {

MapLoader::MapLoader(QObject* parent) : QObject(parent) {}

MapLoader::~MapLoader() {
  for (const auto& job : jobs_) job->Stop = true;
  // What the threads still post goes with this object, unseen.
  for (const auto& job : jobs_) job->Thread.join();
}

void MapLoader::Load(const QString& path) {
  Cancel();
  auto job = std::make_unique<Job>();
  job->Number = ++lastNumber_;
  current_ = job->Number;
  Job* const running = job.get();
  // The thread touches only its job and posts to this object, whose slot runs on its own
  // thread and checks that the job is still the one heard from.
  running->Thread = std::thread([this, running, path] {
    const std::uint64_t number = running->Number;
    const ReadProgress progress = [this, running, number, path](int percent) {
      if (running->Stop) return false;
      QMetaObject::invokeMethod(
          this,
          [this, number, path, percent] {
            if (number == current_) emit Progressed(path, percent);
          },
          Qt::QueuedConnection);
      return true;
    };
    std::shared_ptr<FileContents> contents;
    bool failed = false;
    QString failure;
    try {
      if (std::optional<FileContents> read = ReadMapFile(path, 1024, progress)) {
        contents = std::make_shared<FileContents>(std::move(*read));
      }
    } catch (const std::exception& error) {
      failed = true;
      failure = preview::FromScanText(error.what());
    }
    QMetaObject::invokeMethod(
        this,
        [this, number, path, contents, failed, failure] {
          Ended(number);
          if (number != current_) return;
          current_ = 0;
          if (contents) {
            emit Loaded(path, contents);
          } else if (failed) {
            emit Failed(path, failure);
          }
        },
        Qt::QueuedConnection);
  });
  jobs_.push_back(std::move(job));
}

void MapLoader::Cancel() {
  for (const auto& job : jobs_) {
    if (job->Number == current_) job->Stop = true;
  }
  current_ = 0;
}

void MapLoader::Ended(std::uint64_t number) {
  for (auto job = jobs_.begin(); job != jobs_.end(); ++job) {
    if ((*job)->Number == number) {
      // Its last act was to post this.
      (*job)->Thread.join();
      jobs_.erase(job);
      return;
    }
  }
}

}  // namespace qtx::viewer
