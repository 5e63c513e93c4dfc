#include "support/pointer_reset.h"

#include <QCursor>
#include <QPoint>

#include <gtest/gtest.h>

namespace tazu::test {
namespace {

class PointerReset final : public ::testing::EmptyTestEventListener {
public:
    explicit PointerReset(QPoint start) : _start(start) {}

    void OnTestStart(const ::testing::TestInfo &) override {
        if (QCursor::pos() != _start) {
            QCursor::setPos(_start);
        }
    }

private:
    QPoint _start;
};

} // namespace

void resetPointerBeforeEachCase() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new PointerReset(QCursor::pos()));
}

} // namespace tazu::test
