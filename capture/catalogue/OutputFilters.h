// The writers and encoders of the further output formats, as bins of ours:
// the DV muxer (our element) and encoder, the "Standard MPEG" program stream encoder and
// the tee of the device streams. The filter catalogue lists them by name.
#pragma once

#include "catalogue/FilterCatalogue.h"
#include "qm_filters_api.h"

namespace tandrel::catalogue {

inline constexpr const char CLSID_QMStandardMpeg[] = "{CFD87339-C61F-46CA-B6A1-F87D6B96243E}";
inline constexpr const char IID_IQMDVEncoder[] = "{D18E17A0-AABB-11D0-AFB9-00AA00B67A42}";

// Values of the DV encoder's format.
enum QMDVEncoderValue {
    DVENCODERVIDEOFORMAT_NTSC = 2000,
    DVENCODERVIDEOFORMAT_PAL = 2001,
    DVENCODERFORMAT_DVSD = 2007,
    DVENCODERRESOLUTION_720x480 = 2012,
};

// The "DV Video Encoder"'s control: the video standard, the DV format and
// the resolution of what it writes. Anything but DVSD at full size is
// refused (non-zero).
class IQMDVEncoder {
public:
    virtual HRESULT put_IFormatResolution(int videoFormat, int dvFormat, int resolution,
                                          bool dvInfo) = 0;

protected:
    ~IQMDVEncoder() = default;
};

// Makes the file `aviMux` writes (one DV stream from the "DV Muxer") a
// type-1 DV file: its header is mended on its way out, each time it is
// written. `audioRate` 0: the frames carry no sound.
bool WriteAviAsDvType1(GstElement* aviMux, bool pal, int audioRate);

// The filter catalogue's entries followed by those of this file.
std::vector<FilterEntry> WithOutputFilters(std::vector<FilterEntry> filters);

} // namespace tandrel::catalogue

template <> struct FilterInterfaceId<tandrel::catalogue::IQMDVEncoder> {
    static constexpr const char* value = tandrel::catalogue::IID_IQMDVEncoder;
};
