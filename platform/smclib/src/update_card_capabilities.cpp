// From the answer-to-reset to the card capabilities the driver and the protocol engines use.
#include <algorithm>
#include <cstring>

#include "atr/atr.h"
#include "atr/atr_timing.h"
#include "smclib/smclib.h"

using oxl::smclib::Atr;
using oxl::smclib::AtrStatus;

namespace {

ULONG ProtocolMask(unsigned protocol) {
    if (protocol == 0) return SCARD_PROTOCOL_T0;
    if (protocol == 1) return SCARD_PROTOCOL_T1;
    return 0;
}

oxl::smclib::PtsData ChoosePtsData(const Atr& atr, UCHAR type,
                                   const oxl::smclib::ReaderClock& reader) {
    if (!atr.specific_mode) {
        auto wanted = type == PTS_TYPE_DEFAULT ? oxl::smclib::PtsType::Default
                                               : oxl::smclib::PtsType::Optimal;
        return ChoosePts(atr, wanted, atr.first_protocol, reader);
    }
    // The specific mode takes no PTS: the card runs at TA1's rate when TA2 says so.
    oxl::smclib::PtsData pts;
    if (atr.specific_uses_ta1) {
        pts.Fl = atr.fi_code;
        pts.Dl = atr.di_code;
    }
    pts.DataRate = oxl::smclib::ReaderDataRate(oxl::smclib::FiFromCode(pts.Fl),
                                               oxl::smclib::DiFromCode(pts.Dl), reader);
    pts.StopBits = oxl::smclib::StopBitsFor(atr, atr.specific_protocol);
    return pts;
}

oxl::smclib::ReaderClock ClockOf(const SCARD_READER_CAPABILITIES& caps) {
    return {caps.CLKFrequency.Default,
            {caps.DataRatesSupported.List,
             caps.DataRatesSupported.List ? caps.DataRatesSupported.Entries : 0u}};
}

// The PTS parameters for `type` and the card times at the rate they give.
void ApplyPts(PSMARTCARD_EXTENSION ext, const Atr& atr, UCHAR type) {
    SCARD_CARD_CAPABILITIES& card = ext->CardCapabilities;
    oxl::smclib::ReaderClock reader = ClockOf(ext->ReaderCapabilities);
    oxl::smclib::PtsData pts = ChoosePtsData(atr, type, reader);
    card.PtsData.Type = static_cast<UCHAR>(pts.Type);
    card.PtsData.Fl = pts.Fl;
    card.PtsData.Dl = pts.Dl;
    card.PtsData.CLKFrequency = reader.clock_khz;
    card.PtsData.DataRate = pts.DataRate;
    card.PtsData.StopBits = pts.StopBits;

    ULONG fi = oxl::smclib::FiFromCode(pts.Fl);
    ULONG di = oxl::smclib::DiFromCode(pts.Dl);
    ULONG clock = reader.clock_khz;
    card.etu = static_cast<ULONG>(oxl::smclib::EtuMicroseconds(fi, di, clock));
    card.GT = oxl::smclib::ExtraGuardTimeUs(atr.n, fi, di, clock);
    card.T0.WT = oxl::smclib::WorkWaitingTimeUs(atr.wi, fi, clock);
    card.T1.CWT = oxl::smclib::CharacterWaitingTimeUs(atr.t1.cwi, fi, di, clock);
    card.T1.BWT = oxl::smclib::BlockWaitingTimeUs(atr.t1.bwi, fi, di, clock);
}

Atr ParseCardAtr(const SCARD_CARD_CAPABILITIES& card) {
    size_t length = std::min<size_t>(card.ATR.Length, sizeof card.ATR.Buffer);
    return oxl::smclib::ParseAtr({card.ATR.Buffer, length});
}

}  // namespace

NTSTATUS SmartcardUpdateCardCapabilities(PSMARTCARD_EXTENSION ext) {
    SCARD_CARD_CAPABILITIES& card = ext->CardCapabilities;
    Atr atr = ParseCardAtr(card);
    if (atr.status != AtrStatus::Valid) return STATUS_UNRECOGNIZED_MEDIA;

    card.InversConvention = atr.convention == oxl::smclib::Convention::Inverse ? TRUE : FALSE;
    // Clients are given the answer with its logical values, whichever way the line read it.
    std::memcpy(card.ATR.Buffer, atr.decoded.data(), atr.length);
    auto historical = atr.Historical();
    card.HistoricalChars.Length =
        static_cast<UCHAR>(std::min(historical.size(), sizeof card.HistoricalChars.Buffer));
    std::memcpy(card.HistoricalChars.Buffer, historical.data(), card.HistoricalChars.Length);

    card.Protocol.Supported = 0;
    for (unsigned protocol : {0u, 1u}) {
        if (atr.Offers(protocol)) card.Protocol.Supported |= ProtocolMask(protocol);
    }
    card.Protocol.Selected = atr.specific_mode ? ProtocolMask(atr.specific_protocol) : 0;
    card.Fl = atr.fi_code;
    card.Dl = atr.di_code;
    card.N = atr.n;
    card.T0.WI = atr.wi;
    card.T1.IFSC = atr.t1.ifsc;
    card.T1.CWI = atr.t1.cwi;
    card.T1.BWI = atr.t1.bwi;
    card.T1.EDC = atr.t1.edc == oxl::smclib::Edc::Crc ? 1 : 0;
    // The fastest rate both can run; the times are those of the rate the card will run at.
    ApplyPts(ext, atr, PTS_TYPE_OPTIMAL);

    // A new card session starts the block protocol afresh.
    ext->T1 = T1_DATA{};
    ext->T1.IFSC = atr.t1.ifsc;
    ext->T1.IFSD = static_cast<UCHAR>(std::min<ULONG>(ext->ReaderCapabilities.MaxIFSD, 254));
    return STATUS_SUCCESS;
}

NTSTATUS SmartcardSelectPtsType(PSMARTCARD_EXTENSION ext, UCHAR type) {
    Atr atr = ParseCardAtr(ext->CardCapabilities);
    if (atr.status != AtrStatus::Valid) return STATUS_INVALID_DEVICE_STATE;
    ApplyPts(ext, atr, type);
    return STATUS_SUCCESS;
}

void SmartcardInverseConvention(PUCHAR bytes, ULONG length) {
    for (ULONG i = 0; i < length; ++i) bytes[i] = oxl::smclib::InverseConventionCode(bytes[i]);
}
