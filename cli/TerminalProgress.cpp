#include "cli/TerminalProgress.h"
#include <cstdio>
#include <string>

namespace {
constexpr int kWidth = 40;
}

void TerminalProgress::showProgress()
{
    shown_ = true;
    const int position = position_ < 0 ? 0 : position_;
    position_ = -1;
    setProgress(position);
}

void TerminalProgress::setProgress(int position)
{
    if (!enabled_ || position == position_)
        return;
    position_ = position;
    if (!shown_)
        return;
    const int filled = position * kWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '.');
    std::fprintf(stderr, "\r[%s] %3d %%", bar.c_str(), position);
    std::fflush(stderr);
}

void TerminalProgress::hideProgress()
{
    position_ = -1;
    if (!enabled_ || !shown_)
        return;
    shown_ = false;
    std::fprintf(stderr, "\r%*s\r", kWidth + 8, "");
    std::fflush(stderr);
}
