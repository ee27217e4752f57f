#pragma once
#include "microwire/Results.h"

// The bar drawn over the last line of a terminal during whole-memory work,
// on stderr, and only when stderr is a terminal: scripts and pipes see
// nothing of it.
class TerminalProgress : public ProgressBar {
public:
    explicit TerminalProgress(bool enabled) : enabled_(enabled) {}

    void showProgress() override;
    void setProgress(int position) override;
    void hideProgress() override;

private:
    bool enabled_;
    bool shown_ = false;
    int position_ = -1;
};
