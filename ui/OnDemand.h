#pragma once
#include <functional>
#include <utility>

// A window built on its first use rather than with its owner: most runs never
// open it. Reads like the pointer it stands for; the window is owned by the
// parent the maker gives it, as before.
template <typename T>
class OnDemand {
public:
    void setMaker(std::function<T*()> make) { make_ = std::move(make); }

    T* get()
    {
        if (!made_ && make_)
            made_ = make_();
        return made_;
    }
    T* operator->() { return get(); }
    operator T*() { return get(); }

    // Whether it exists yet, without building it.
    bool built() const { return made_ != nullptr; }

private:
    std::function<T*()> make_;
    T* made_ = nullptr;
};
