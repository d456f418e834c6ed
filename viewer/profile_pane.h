#pragma once

#include <QWidget>
#include <optional>

#include "map_profile.h"

class QLabel;

namespace qtx::viewer {

// A profile drawn as a plain line plot: the position along the cut across, the value up,
// each axis with ticks at round values; a point without a number breaks the line.
class ProfilePlot : public QWidget {
  Q_OBJECT

 public:
  explicit ProfilePlot(QWidget* parent = nullptr);

  void SetProfile(const Profile& profile);
  void Clear();
  const std::optional<Profile>& Shown() const { return profile_; }

  QSize sizeHint() const override { return {320, 220}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::optional<Profile> profile_;
};

// The pane beside the map: which cut is shown, the value axis's title above the plot and
// the position axis's title below it.
class ProfilePane : public QWidget {
  Q_OBJECT

 public:
  explicit ProfilePane(QWidget* parent = nullptr);

  void SetProfile(const Profile& profile);
  // No profile, as before the first cut of a map.
  void Clear();
  const std::optional<Profile>& Shown() const { return plot_->Shown(); }

 private:
  QLabel* title_;
  QLabel* valueAxis_;
  ProfilePlot* plot_;
  QLabel* positionAxis_;
};

}  // namespace qtx::viewer
