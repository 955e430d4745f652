#pragma once
// The visit a report was made for (`report_visit`): the patient's details as the report used
// them when it was made, so that the report can be made again as it was whatever the patient's
// record says today. Keyed by report number and patient ID, like the scores; kept while the
// report is in the recently deleted and gone when it is deleted for good or purged.

#include <QString>
#include <QVariantList>

#include <optional>
#include <utility>

namespace tavlin {

// The patient's texts as a report put them in; dates as stored ("yyyy/MM/dd").
struct VisitDetails {
    QString name;
    QString sex;
    QString age;
    QString checkdate;
    QString deliverdate;
    QString noteinfo;
    QString otherinfo;
};

// The statement that stores (or replaces) the visit of report `sn` of `userid`, for a transaction.
std::pair<QString, QVariantList> visitStatement(const QString& sn, const QString& userid,
                                                const VisitDetails& visit);

// Stores (or replaces) the visit of report `sn` of `userid`.
bool storeVisit(const QString& sn, const QString& userid, const VisitDetails& visit);

struct StoredVisit {
    bool ok = false;                   // the lookup worked
    std::optional<VisitDetails> visit; // nothing for a report made before visits were kept
};
StoredVisit reportVisit(const QString& sn, const QString& userid);

} // namespace tavlin
