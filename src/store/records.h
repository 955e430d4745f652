#pragma once
// Patient records: every statement on `customer` used by the patient pages.

#include "base/text.h" // parseStoredDate, dateText: the stored form of dates
#include "store/mysqlite.h"

#include <QDate>
#include <QString>

#include <optional>

namespace tavlin {

class Clock;

struct Patient {
    QString userid;
    QString name;
    QString sex;
    QString age;
    QString checkdate;
    QString deliverdate;
    QString noteinfo;
    QString otherinfo;
};

// Every patient is stored with this sex.
QString patientSex();

// Patient queries select userid, name, sex, age, checkdate, deliverdate, noteinfo, otherinfo, id.
Patient patientFromRow(const QVariantList& row);

// List refresh: all patients, or those whose name or id contains `search` (LIKE; "%" and "_"
// keep their wildcard meaning), newest first.
std::optional<ResultSet> selectPatients(const QString& search);
// Find run: id contains `id`, name contains `name`, age equals `age` (empty parts are left
// out), sex is always the stored one; oldest first.
std::optional<ResultSet> findPatients(const QString& id, const QString& name, const QString& age);
// The rows of one patient.
std::optional<ResultSet> selectPatient(const QString& userid);

// Whether a patient with exactly this name exists; nothing when the lookup fails.
std::optional<bool> patientNameExists(const QString& name);

bool insertPatient(const Patient& patient);
// Rewrites every column but userid of the rows with `patient.userid`.
bool updatePatient(const Patient& patient);
bool deletePatient(const QString& userid);

struct PatientSave {
    enum class Outcome {
        Saved,    // stored (or another workstation had stored the very same values)
        Conflict, // changed elsewhere since it was loaded; `current` holds the stored values
        Deleted,  // deleted elsewhere since it was loaded
        Failed,   // the statement failed (logged)
    };
    Outcome outcome = Outcome::Failed;
    Patient current;
};

// Stores `edited` over the patient `loaded.userid` only while the stored row still holds the
// values of `loaded` (as read when the page was filled), so that a change made meanwhile on
// another workstation is never overwritten unseen.
PatientSave savePatient(const Patient& loaded, const Patient& edited);

// yyMMddHHmmss of `time`.
QString patientIdAt(const QDateTime& time);
// A new patient id from `clock` that no stored patient has: when the id of this second is
// taken (two saves in one second, or the clock stepped back) it waits for the next second.
// On the server the id is claimed there, so two workstations never get the same one.
// Nothing when the lookup fails.
std::optional<QString> newPatientId(Clock& clock);

} // namespace tavlin
