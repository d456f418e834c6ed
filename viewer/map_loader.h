#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <thread>

#include "map_document.h"

namespace qtx::viewer {

// Reads a file for the viewer on a thread of its own, one load at a time as far as anyone
// hears: starting another, or cancelling, makes the load before fall silent at once and asks
// it to stop, which a scan's conversion does at its next record; a matrix is read to its
// end and let go. Its signals come on the thread that owns the loader; the picture is left
// to be made there.
class MapLoader : public QObject {
  Q_OBJECT

 public:
  explicit MapLoader(QObject* parent = nullptr);
  // Asks every load to stop and waits for their threads.
  ~MapLoader() override;

  void Load(const QString& path);
  void Cancel();
  bool Loading() const { return current_ != 0; }

 signals:
  // How far the load of `path` has come, from 0 to 100, or -1 where that is not known.
  void Progressed(const QString& path, int percent);
  void Loaded(const QString& path, std::shared_ptr<FileContents> contents);
  void Failed(const QString& path, const QString& text);

 private:
  struct Job {
    std::uint64_t Number = 0;
    std::atomic<bool> Stop{false};
    std::thread Thread;
  };

  void Ended(std::uint64_t number);

  std::list<std::unique_ptr<Job>> jobs_;  // until their threads are joined
  std::uint64_t current_ = 0;             // the job that is heard from; 0 for none
  std::uint64_t lastNumber_ = 0;
};

}  // namespace qtx::viewer
