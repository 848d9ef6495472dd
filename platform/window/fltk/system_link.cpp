// The front-end's link to this process's window system.
#include "device/module.h"
#include "device/window.h"
#include "window/fltk/icon_picture.h"
#include "window/fltk/window_link.h"

namespace tp::window::fltk {
namespace {

class SystemLink final : public SystemInput<WindowLink> {
public:
    std::vector<IconPicture> IconPictures(HICON icon) override {
        std::vector<IconPicture> pictures;
        for (const tp::module::IconImage* image : IconImages(icon)) {
            if (image) pictures.push_back(PictureOf(*image));
        }
        return pictures;
    }

    void ScreenFound(const RECT& screen, const RECT& workArea) override {
        // The window system's RECTs are relative to the screen's corner.
        const RECT work{workArea.left - screen.left, workArea.top - screen.top, workArea.right - screen.left,
                        workArea.bottom - screen.top};
        SetScreen(screen.right - screen.left, screen.bottom - screen.top, work);
    }
};

}  // namespace

std::unique_ptr<WindowLink> MakeSystemLink() { return std::make_unique<SystemLink>(); }

}  // namespace tp::window::fltk
