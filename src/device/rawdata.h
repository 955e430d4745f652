#pragma once
// The assessment record: one download from the device, carried to the charts, the report
// document and the report page.

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVector>

#include <array>
#include <string_view>
#include <type_traits>
#include <variant>

namespace tavlin {

// A score as decoded: a whole number or a real. The report writes a whole number without
// decimals and a real with them, so the kind is kept, not just the value.
using Score = std::variant<quint64, double>;

// Why a download gave no assessment, so that the operator can be told what to do. The result
// code stays as it was (1 failed, 2 no data); this tells the failures apart.
enum class DownloadFailure {
    None,         // code 0: read
    NoDevice,     // no device answered and the configured port does not exist (or is not set)
    NoPermission, // a port exists but this user may not open it (Linux: not in the group "dialout")
    PortBusy,     // the port is held by another program, or another download runs
    NoAnswer,     // the port opened, but the device did not answer the handshake or the read command
    Refused,      // the device answered "ERR": it refused the handshake or the read command
    BrokeOff,     // the data broke off or came damaged: line dropped, no "END", malformed value
    NoData,       // code 2: the device holds no finished assessment
    Interrupted,  // the program ended during the download
};

struct RawData {
    double PA = 0.0;
    double PD = 0.0;
    quint64 PS = 0;
    double FM = 0.0;
    double FU = 0.0;
    double FR = 0.0;
    quint64 FS = 0;
    double SA = 0.0;
    double SD = 0.0;
    quint64 SS = 0;
    double EA = 0.0;
    double ED = 0.0;
    quint64 ES = 0;
    double AA = 0.0;
    double AD = 0.0;
    // A whole number once the dump carried it; the real 0.0 until then.
    Score AS = 0.0;
    double TS = 0.0;
    QVector<double> EMGP;                            // pelvic-floor channel, five samples a second
    QVector<double> EMGF;                            // abdominal channel, same length as EMGP
    QString msg;                                     // the user's message when a download failed
    DownloadFailure failure = DownloadFailure::None; // with codes 1 and 2: why
    // The dump bytes a read record was parsed from, kept with the report so that it can be made
    // again (see recording.h); empty for failures and for records not read from the device.
    QByteArray gathered;

    friend bool operator==(const RawData&, const RawData&) = default;
};

// An assessment of at most this many samples is the fast scheme, a longer one the standard.
inline constexpr int kFastSampleLimit = 700;
inline bool isFastAssessment(const RawData& r) {
    return r.EMGF.size() <= kFastSampleLimit;
}

// How the device's unsigned number becomes the stored value.
enum class ScoreScale { Whole, Tenths, Hundredths };

// One score: its code in the dump and the report, its scale, and the record's field. The
// field is a real for Tenths and Hundredths, a whole number (or `Score`, for AS) for Whole.
struct ScoreField {
    using Member = std::variant<double RawData::*, quint64 RawData::*, Score RawData::*>;
    std::string_view code;
    ScoreScale scale;
    Member member;
};

// The seventeen scores in the device's order: the only list of them.
inline constexpr std::array<ScoreField, 17> kScoreFields{{
    {"PA", ScoreScale::Tenths, &RawData::PA},
    {"PD", ScoreScale::Hundredths, &RawData::PD},
    {"PS", ScoreScale::Whole, &RawData::PS},
    {"FM", ScoreScale::Tenths, &RawData::FM},
    {"FU", ScoreScale::Hundredths, &RawData::FU},
    {"FR", ScoreScale::Hundredths, &RawData::FR},
    {"FS", ScoreScale::Whole, &RawData::FS},
    {"SA", ScoreScale::Tenths, &RawData::SA},
    {"SD", ScoreScale::Hundredths, &RawData::SD},
    {"SS", ScoreScale::Whole, &RawData::SS},
    {"EA", ScoreScale::Tenths, &RawData::EA},
    {"ED", ScoreScale::Hundredths, &RawData::ED},
    {"ES", ScoreScale::Whole, &RawData::ES},
    {"AA", ScoreScale::Tenths, &RawData::AA},
    {"AD", ScoreScale::Hundredths, &RawData::AD},
    {"AS", ScoreScale::Whole, &RawData::AS},
    {"TS", ScoreScale::Tenths, &RawData::TS},
}};

namespace detail {
// A scale that does not fit its field, or a code used twice, does not compile.
constexpr bool scoreFieldsConsistent() {
    for (std::size_t i = 0; i < kScoreFields.size(); ++i) {
        const ScoreField& f = kScoreFields[i];
        const bool real = std::holds_alternative<double RawData::*>(f.member);
        if (f.code.size() != 2 || real == (f.scale == ScoreScale::Whole)) {
            return false;
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (kScoreFields[j].code == f.code || kScoreFields[j].member == f.member) {
                return false;
            }
        }
    }
    return true;
}
static_assert(scoreFieldsConsistent(), "kScoreFields: each code once, each field once, scale fits the field");
} // namespace detail

// The field of `code` (case matters), or null.
constexpr const ScoreField* scoreField(std::string_view code) {
    for (const ScoreField& f : kScoreFields) {
        if (f.code == code) {
            return &f;
        }
    }
    return nullptr;
}

// The value as the record holds it.
inline Score scoreValue(const RawData& r, const ScoreField& f) {
    return std::visit([&r](auto member) -> Score { return r.*member; }, f.member);
}

// Stores the device's number scaled as the field says; the quotient is taken in double.
inline void storeScore(RawData& r, const ScoreField& f, quint64 deviceValue) {
    const double divisor = f.scale == ScoreScale::Tenths ? 10.0 : 100.0;
    std::visit(
        [&](auto member) {
            using Field = std::remove_reference_t<decltype(r.*member)>;
            if constexpr (std::is_same_v<Field, double>) {
                r.*member = static_cast<double>(deviceValue) / divisor;
            } else {
                r.*member = deviceValue;
            }
        },
        f.member);
}

} // namespace tavlin

Q_DECLARE_METATYPE(tavlin::RawData)
