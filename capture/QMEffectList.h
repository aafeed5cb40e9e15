// The component's logos: the effect list that survives Stop and Start, and the edits of
// the Effects_* operations. Every edit goes to the running effects filter as well when
// one is given. UI thread only.
#pragma once

#include "qm_filters_api.h"

#include <QString>

#include <cstdint>
#include <vector>

// One logo of the list; owns the texts its record refers to.
struct CQMEffect_Main {
    CQMEffect Effect;
    QMEffectText Text;
    QMEffectText FontName;
    QMEffectText PictureFileName;
};

class TQMEffectList {
public:
    // The running filter's control, or nullptr when no graph with effects runs.
    void SetFilter(IQMEffects* filter) { filter_ = filter; }
    IQMEffects* Filter() const { return filter_; }

    const std::vector<CQMEffect_Main>& Items() const { return items_; }
    // The item with that ID (the first in list order), or nullptr.
    const CQMEffect_Main* Find(int ID) const;
    // Hands every item to `filter` (add), in list order.
    void AddAllTo(IQMEffects* filter) const;

    void Text_Logo_Set(int ID, bool Enabled, std::int64_t Value1, std::int64_t Value2,
                       const QString& Text, int Left, int Top, const QString& FontName,
                       int FontSize, bool Bold, bool Italic, bool Underline, bool StrikeOut,
                       int FontColor);
    void Graphic_Logo_Set(const QString& FileName, int ID, std::int64_t Value1, std::int64_t Value2,
                          bool Enabled, int Left, int Top, int Value3, int Transparency,
                          int TransparentColor, bool UseTransparentColor);
    void Text_Logo_Size(int ID, bool UseSize, int Width, int Height);
    void Text_Logo_Options(int ID, bool Flag, int Option1, std::uint8_t Option2,
                           std::uint8_t Option3, std::uint8_t Option4, std::uint8_t Option5,
                           std::uint8_t Option6);
    void Text_Logo_Transparency(int ID, int Transparency);
    void Text_Logo_Gradient(int ID, bool Enabled, int Mode, int Color1, int Color2);
    void Text_Logo_Border(int ID, int Mode, int Color1, int Color2, int Size1, int Size2);
    void Text_Logo_Rotation(int ID, int RotationMode, int FlipMode);
    void Text_Logo_Background(int ID, bool Enabled, int Value1, int Left, int Top, int Width,
                              int Height, int Color);
    void Enable(int ID, bool Enabled);
    void Delete(int ID);

private:
    CQMEffect_Main* find(int ID);
    // The item for a logo set: the existing one, or a new one with the defaults (`added`).
    CQMEffect_Main& itemForSet(int ID, bool& added);
    void send(const CQMEffect_Main& item, bool added);
    void sendUpdate(const CQMEffect_Main* item);

    std::vector<CQMEffect_Main> items_;
    IQMEffects* filter_ = nullptr;
};
