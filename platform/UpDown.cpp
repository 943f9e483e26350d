/*
 * A pair of arrow buttons that steps the integer in a line edit, its buddy, within a range. Clicks
 * on the buttons and the buddy's Up and Down keys all go through StepBy. StepBy reads the buddy's
 * text, clamps the stepped value, writes it back and emits Stepped only when the shown text
 * changes. An event filter on the buddy also keeps the arrows' enabled state equal to the buddy's.
 */
#include "platform/UpDown.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "core/util/MiscUtils.h"
#include "core/util/Numbers.h"

namespace platform {
namespace {

QToolButton* arrow(QWidget* parent, Qt::ArrowType type, const char* name) {
    auto* b = new QToolButton(parent);
    b->setObjectName(name);
    b->setArrowType(type);
    // Holding a button keeps emitting clicked, one step each time.
    b->setAutoRepeat(true);
    b->setFocusPolicy(Qt::NoFocus);
    b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    b->setFixedWidth(16);
    return b;
}

}  // namespace

UpDown::UpDown(QLineEdit* buddy, int minimum, int maximum, QWidget* parent)
    : QWidget(parent), buddy_(buddy), minimum_(minimum), maximum_(std::max(minimum, maximum)) {
    up_ = arrow(this, Qt::UpArrow, "Up");
    down_ = arrow(this, Qt::DownArrow, "Down");
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(up_);
    layout->addWidget(down_);
    // The buddy must not be null; it is used from here on without a check.
    setFixedHeight(buddy_->sizeHint().height());
    setEnabled(buddy_->isEnabled());
    buddy_->installEventFilter(this);
    connect(up_, &QToolButton::clicked, this, [this] { StepBy(1); });
    connect(down_, &QToolButton::clicked, this, [this] { StepBy(-1); });
}

void UpDown::StepBy(int steps) {
    const std::string text = buddy_->text().toStdString();
    // When the trimmed text does not read as a decimal number, the value jumps to the minimum.
    const auto now = numbers::DigitsNumber(text::TrimBlanks(text), 10);
    const std::int64_t next =
        now ? std::clamp<std::int64_t>(*now + steps, minimum_, maximum_) : static_cast<std::int64_t>(minimum_);
    const QString shown = QString::number(next);
    // At a range end the text stays "10", so nothing is written and no Stepped is emitted.
    if (shown == buddy_->text()) return;
    buddy_->setText(shown);
    emit Stepped(static_cast<int>(next));
}

bool UpDown::eventFilter(QObject* watched, QEvent* event) {
    if (watched == buddy_) {
        if (event->type() == QEvent::EnabledChange) {
            setEnabled(buddy_->isEnabled());
        } else if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Up || key == Qt::Key_Down) {
                StepBy(key == Qt::Key_Up ? 1 : -1);
                // Consuming the key keeps the line edit from acting on it as well.
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace platform
