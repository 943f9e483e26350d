/*
 * Binds the two progress pairs (collect and send) to their label and bar, and places the four
 * controls in a row. Each pair keeps its numbers in a ProgressPair and its controls in QPointers.
 * Calls made before the controls are attached, or after they are destroyed, therefore update only
 * the numbers. Setting a value asks the ProgressPair for a percent and moves the bar only when one
 * comes back. The layout converts pixels to twips, lets modTest::LayoutProgressBars compute the
 * row, and converts the result back to pixels.
 */
#include "platform/ProgressDisplay.h"

#include <QPointer>

#include <cmath>

#include "core/program/Progress.h"
#include "platform/Text8.h"

namespace modProgress {
namespace {

struct PairControls {
    ProgressPair numbers;
    QPointer<QLabel> label;
    QPointer<QProgressBar> bar;
};

// There is one pair per engine for the whole run; calling attach again points a pair at new
// controls.
PairControls g_collect;
PairControls g_send;

void attach(PairControls& pair, QLabel* label, QProgressBar* bar) {
    pair.label = label;
    pair.bar = bar;
    if (bar) bar->setRange(kBarMinimum, kBarMaximum);
}

void show(PairControls& pair, bool visible) {
    // Hiding also resets the numbers, so the next run starts from 0; showing keeps any maximum
    // already set.
    if (!visible) pair.numbers.Reset();
    if (pair.bar) {
        pair.bar->setValue(kBarMinimum);
        pair.bar->setVisible(visible);
    }
    if (pair.label) {
        pair.label->clear();
        pair.label->setVisible(visible);
    }
}

void setText(PairControls& pair, std::string_view text) {
    if (pair.label) pair.label->setText(platform::FromText8(text));
}

void setValue(PairControls& pair, std::int32_t value) {
    const std::optional<int> percent = pair.numbers.SetValue(value);
    // When no percent comes back (a maximum of 0 or less), the bar stays where it is.
    if (percent && pair.bar) pair.bar->setValue(*percent);
}

}  // namespace

void AttachCollectControls(QLabel* label, QProgressBar* bar) { attach(g_collect, label, bar); }
void AttachSendControls(QLabel* label, QProgressBar* bar) { attach(g_send, label, bar); }
void ShowCollectProgress() { show(g_collect, true); }
void ShowSendProgress() { show(g_send, true); }
void HideCollectProgress() { show(g_collect, false); }
void HideSendProgress() { show(g_send, false); }
void SetCollectProgressText(std::string_view text) { setText(g_collect, text); }
void SetSendProgressText(std::string_view text) { setText(g_send, text); }
void SetCollectProgressMax(std::int32_t maximum) { g_collect.numbers.SetMax(maximum); }
void SetSendProgressMax(std::int32_t maximum) { g_send.numbers.SetMax(maximum); }
void SetCollectProgressValue(std::int32_t value) { setValue(g_collect, value); }
void SetSendProgressValue(std::int32_t value) { setValue(g_send, value); }
std::int32_t GetCollectProgressValue() { return g_collect.numbers.Value(); }
std::int32_t GetCollectProgressMax() { return g_collect.numbers.Max(); }
std::int32_t GetSendProgressValue() { return g_send.numbers.Value(); }
std::int32_t GetSendProgressMax() { return g_send.numbers.Max(); }

}  // namespace modProgress

namespace modTest {
namespace {

constexpr double kTwipsPerInch = 1440;

// Rounds to the nearest pixel: 100 twips at 15 twips per pixel is 6.67, which is placed as 7.
int toPixels(double twips, double twipsPerPixel) { return static_cast<int>(std::lround(twips / twipsPerPixel)); }

void place(QWidget* w, int left, int top, int width) {
    if (w) w->setGeometry(left, top, width, w->height());
}

}  // namespace

void LayoutProgressBars(QWidget* window, QWidget* grid, QLabel* label1, QProgressBar* bar1, QLabel* label2,
                        QProgressBar* bar2) {
    if (!window || !grid) return;
    // These are twips per pixel: at 96 dpi, 1440 / 96 = 15, so a 600-pixel frame is 9000 twips.
    const double tx = kTwipsPerInch / window->logicalDpiX();
    const double ty = kTwipsPerInch / window->logicalDpiY();
    const modTest::ProgressBarPlacement p =
        modTest::LayoutProgressBars(window->frameGeometry().height() * ty, grid->width() * tx);
    const int top = toPixels(p.top, ty);
    const int labelWidth = toPixels(p.labelWidth, tx);
    const int barWidth = toPixels(p.barWidth, tx);
    place(label1, label1 ? label1->x() : 0, top, labelWidth);
    place(bar1, toPixels(p.bar1Left, tx), top, barWidth);
    place(label2, toPixels(p.label2Left, tx), top, labelWidth);
    place(bar2, toPixels(p.bar2Left, tx), top, barWidth);
}

}  // namespace modTest
