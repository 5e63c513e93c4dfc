// A long message text as the chat screen draws it: laid out and painted for
// the first time, and one frame of its moving dust (only the hidden parts
// repainted at a new phase). Bar: the dust frame within 2 ms.

#include "app/ui/widgets/bubble/message_text.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QRegion>

#include <benchmark/benchmark.h>
#include "bench_main.h"

namespace {

// Wrapping width handed to layout; the images are then sized from what layout returns, not from
// this figure.
constexpr double kWidth = 560;

// About 4,000 characters with 10 hidden parts, 20 links and 20 mentions.
QString longMessage() {
    const QString filler = QStringLiteral("обычный текст сообщения, который идёт между вставками и тянется ");
    QString text;
    // The remainder of i by 5 picks the insert: 0 gives a hidden part, 1 and 3 a link, 2 and 4 a
    // mention, so 50 rounds make 10, 20 and 20.
    for (int i = 0; i < 50; ++i) {
        text += filler;
        if (i % 5 == 0) {
            text += QStringLiteral("||скрытый кусок номер %1|| ").arg(i);
        } else if (i % 5 == 1 || i % 5 == 3) {
            text += QStringLiteral("https://example.org/page/%1?q=%1 ").arg(i);
        } else {
            // Padding to three digits keeps the names equally long: i = 7 becomes user_007.
            text += QStringLiteral("@user_%1 ").arg(i, 3, 10, QLatin1Char('0'));
        }
    }
    while (text.size() < 4000) {
        text += filler;
    }
    return text;
}

tazu::MessageText::Style style() {
    QFont font(QStringLiteral("sans-serif"));
    // A pixel size, unlike a point size, does not vary with the screen's DPI.
    font.setPixelSize(16);
    return {font, QColor(0x20, 0x20, 0x20)};
}

tazu::MessageText::Callbacks callbacks() {
    tazu::MessageText::Callbacks out;
    out.isKnownMention = [](const QString &username) { return username.endsWith(u'0'); };
    return out;
}

void BM_LayoutAndFirstPaint(benchmark::State &state) {
    const QString text = longMessage();
    for (auto _ : state) {
        // Built anew in each iteration, so no layout or paint result of this object carries over
        // from the one before.
        tazu::MessageText body(style(), QColor(0xFF3390EC), QSizeF(60, 12), callbacks());
        body.setText(text);
        const QSizeF size = body.layout(kWidth);
        QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        benchmark::DoNotOptimize(body.paint(painter, QPointF(0, 0), QRectF(QPointF(0, 0), size), 0));
    }
    state.counters["chars"] = static_cast<double>(text.size());
}

void BM_DustFrame(benchmark::State &state) {
    tazu::MessageText body(style(), QColor(0xFF3390EC), QSizeF(60, 12), callbacks());
    body.setText(longMessage());
    const QSizeF size = body.layout(kWidth);
    QImage image(size.toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        // The inner scope ends this painter before the loop opens its own on the same image.
        QPainter painter(&image);
        body.paint(painter, QPointF(0, 0), QRectF(), 0);
    }
    // What the host asks to repaint on each frame.
    QRegion dust;
    for (const QRectF &rect : body.hiddenRects()) {
        // Rounding outwards covers fractional edges, and the region merges overlaps, so no pixel
        // is filled twice.
        dust += rect.toAlignedRect();
    }
    double phase = 0;
    for (auto _ : state) {
        // Steps by 1/240 and restarts at 0 once the next step would pass 1.
        phase = phase + 1.0 / 240 > 1 ? 0 : phase + 1.0 / 240;
        QPainter painter(&image);
        // The bounding rectangle passed to paint also spans ordinary text between the hidden
        // parts; the clip keeps those pixels untouched.
        painter.setClipRegion(dust);
        for (const QRect &rect : dust) {
            // Wipes the previous phase, which would otherwise show through under the new one.
            painter.fillRect(rect, Qt::white);
        }
        benchmark::DoNotOptimize(body.paint(painter, QPointF(0, 0), dust.boundingRect(), phase));
    }
    state.counters["hidden_rects"] = static_cast<double>(body.hiddenRects().size());
}

BENCHMARK(BM_LayoutAndFirstPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DustFrame)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv) {
    return tazu::bench::runOffscreenBenchmarks<QApplication>(argc, argv);
}
