#pragma once
// What the tests use instead of a device: no serial port at all, typical scores, and a record
// with plausible traces.

#include "device/port.h"
#include "device/rawdata.h"

namespace tavlin::test {

// No serial port at all: a worker on it fails at once.
class NoPorts final : public PortBackend {
public:
    QStringList listPorts() override { return {}; }
    std::unique_ptr<SerialPort> open(const QString&, qint32, int) override { return nullptr; }
};

// The scores of a typical assessment (no traces): `phaseScore` as PS and `total` as TS; AS
// stays the 0.0 of a dump without it.
inline RawData typicalScores(quint64 phaseScore = 14, double total = 54.2) {
    RawData r;
    r.PA = 47 / 10.0;
    r.PD = 100753 / 100.0;
    r.PS = phaseScore;
    r.FM = 386 / 10.0;
    r.FU = 42 / 100.0;
    r.FR = 75 / 100.0;
    r.FS = 17;
    r.SA = 215 / 10.0;
    r.SD = 18 / 100.0;
    r.SS = 16;
    r.EA = 178 / 10.0;
    r.ED = 400 / 100.0;
    r.ES = 12;
    r.AA = 52 / 10.0;
    r.AD = 5 / 100.0;
    r.TS = total;
    return r;
}

// A record with `samples` points per trace (saw-tooth values) and the total score `total`.
inline RawData tracedRecord(int samples = 400, double total = 61.5) {
    RawData r;
    r.PA = 4.7;
    r.PS = 14;
    r.TS = total;
    r.EMGP = QVector<double>(samples);
    r.EMGF = QVector<double>(samples);
    for (int k = 0; k < samples; ++k) {
        r.EMGP[k] = 10.0 + (k % 50);
        r.EMGF[k] = 5.0 + (k % 20);
    }
    return r;
}

} // namespace tavlin::test
