// Draws one logo record into an overlay with Pango, Cairo and gdk-pixbuf. Used when a logo
// is added or changed, never per frame.
#pragma once

#include "OverlayBlend.h"
#include "qm_filters_api.h"

#include <memory>
#include <string>

namespace tandrel::effects {

// The texts a record's handles stood for when it was handed over, in UTF-8.
struct LogoTexts {
    std::string text;
    std::string fontName;
    std::string fileName;
};

LogoTexts TextsOf(const CQMEffect& effect);

// Out-of-range modes, sizes and positions brought into range: what is drawn is always one
// of the documented cases.
CQMEffect Clamped(const CQMEffect& effect);

class LogoRenderer {
public:
    LogoRenderer();
    ~LogoRenderer();
    LogoRenderer(const LogoRenderer&) = delete;
    LogoRenderer& operator=(const LogoRenderer&) = delete;

    // The logo as it would be drawn; nullptr when it draws nothing (disabled, no text and
    // no background, a picture that cannot be read). Not thread-safe: one caller at a time.
    std::shared_ptr<Overlay> Render(const CQMEffect& effect, const LogoTexts& texts);

private:
    std::shared_ptr<Overlay> RenderText(const CQMEffect& e, const LogoTexts& t);
    std::shared_ptr<Overlay> RenderPicture(const CQMEffect& e, const LogoTexts& t);

    struct Fonts;
    std::unique_ptr<Fonts> fonts_;
};

} // namespace tandrel::effects
