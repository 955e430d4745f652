#pragma once
// The assessment record: one download from the device, carried to the charts, the report
// document and the report page.

#include <QMetaType>
#include <QString>
#include <QVector>

#include <array>
#include <variant>

namespace tavlin {

// A score as decoded: a whole number or a real. The report writes a whole number without
// decimals and a real with them, so the kind is kept, not just the value.
using Score = std::variant<quint64, double>;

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
    QVector<double> EMGP; // pelvic-floor channel, five samples a second
    QVector<double> EMGF; // abdominal channel, same length as EMGP
    QString msg;          // the user's message when a download failed
};

// The seventeen score codes in device order, with their values as the record holds them.
struct NamedScore {
    const char* code;
    Score value;
};
inline std::array<NamedScore, 17> scoresOf(const RawData& r) {
    return {{{"PA", r.PA},
             {"PD", r.PD},
             {"PS", r.PS},
             {"FM", r.FM},
             {"FU", r.FU},
             {"FR", r.FR},
             {"FS", r.FS},
             {"SA", r.SA},
             {"SD", r.SD},
             {"SS", r.SS},
             {"EA", r.EA},
             {"ED", r.ED},
             {"ES", r.ES},
             {"AA", r.AA},
             {"AD", r.AD},
             {"AS", r.AS},
             {"TS", r.TS}}};
}

} // namespace tavlin

Q_DECLARE_METATYPE(tavlin::RawData)
