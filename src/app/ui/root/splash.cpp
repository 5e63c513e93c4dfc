/*
 * Stacks the logo and the progress ring in one column, with equal stretches above and below to
 * hold the pair at mid-height.
 */
#include "app/ui/root/splash.h"

#include "app/ui/kit/spinner.h"
#include "app/ui/widgets/tazu_logo.h"

#include <QVBoxLayout>

namespace tazu {

namespace {

constexpr double kSplashLogoSize = 88;
constexpr int kGap = 24;
constexpr int kSpinnerSize = 28;

} // namespace

Splash::Splash(const Appearance *appearance, QWidget *parent) : QWidget(parent) {
    auto *column = new QVBoxLayout(this);
    // Without the layout's own spacing, the gap between them is exactly kGap.
    column->setSpacing(0);
    column->addStretch();
    column->addWidget(new TazuLogo(kSplashLogoSize, appearance, this), 0, Qt::AlignHCenter);
    column->addSpacing(kGap);
    column->addWidget(new Spinner(kSpinnerSize, this), 0, Qt::AlignHCenter);
    column->addStretch();
}

} // namespace tazu
