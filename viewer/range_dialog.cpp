#include "range_dialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "field_value.h"

namespace qtx::viewer {

namespace {

std::optional<double> NumberIn(const QLineEdit* field) {
  return ParseNumber(field->text().trimmed().toStdString());
}

}  // namespace

RangeDialog::RangeDialog(const preview::ColourScale& shown, QWidget* parent)
    : QDialog(parent),
      low_(new QLineEdit(preview::FormatNumber(shown.Low))),
      high_(new QLineEdit(preview::FormatNumber(shown.High))),
      problem_(new QLabel),
      ok_(nullptr) {
  setObjectName(QStringLiteral("rangeDialog"));
  setWindowTitle(tr("Colour range"));
  low_->setObjectName(QStringLiteral("rangeLow"));
  high_->setObjectName(QStringLiteral("rangeHigh"));
  problem_->setObjectName(QStringLiteral("rangeProblem"));
  auto* fields = new QFormLayout;
  fields->addRow(tr("&Lowest value:"), low_);
  fields->addRow(tr("&Highest value:"), high_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  ok_ = buttons->button(QDialogButtonBox::Ok);
  ok_->setObjectName(QStringLiteral("rangeOk"));
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  connect(low_, &QLineEdit::textChanged, this, &RangeDialog::Check);
  connect(high_, &QLineEdit::textChanged, this, &RangeDialog::Check);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(fields);
  layout->addWidget(problem_);
  layout->addWidget(buttons);
  Check();
}

std::optional<preview::ColourRange> RangeDialog::Range() const {
  const std::optional<double> low = NumberIn(low_);
  const std::optional<double> high = NumberIn(high_);
  if (!low || !high || !(*low < *high)) return std::nullopt;
  return preview::ColourRange{preview::RangeKind::Typed, *low, *high};
}

void RangeDialog::Check() {
  QString problem;
  if (!NumberIn(low_)) {
    problem = tr("The lowest value is not a number.");
  } else if (!NumberIn(high_)) {
    problem = tr("The highest value is not a number.");
  } else if (!Range()) {
    problem = tr("The lowest value must be below the highest.");
  }
  problem_->setText(problem);
  ok_->setEnabled(problem.isEmpty());
}

}  // namespace qtx::viewer
