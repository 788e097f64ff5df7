#pragma once
// The section [Job] of the settings file: who splices at this PC, and with
// which splicer, named in every placement.
#include <QString>

#include <optional>

// "Technician" under [Job]; the login name when it is not set.
QString JobTechnician();
void SaveJobTechnician(const QString &name);
// The login name of the user running the program.
QString LoginName();

// "Splicer name" under [Job] (key SplicerName): which splicer made the
// splices, so that the office can tell a machine that needs service from a
// technician who needs training. When not set, the USB serial number of
// the port in the [Comm] settings, where that port has one; else empty.
QString JobSplicer();
// Empty brings the default back.
void SaveJobSplicer(const QString &name);
// The USB serial number of a serial device given by its name ("ttyUSB0")
// or path ("/dev/ttyUSB0"); empty for a port without one or not present.
QString PortSerialNumber(const QString &device);

// When the position records are placed at moves on: after a pass only (a
// failed splice is made again at once, so the next record goes to the same
// position), or after every record.
enum class AdvanceRule { OnPass, Always };
// "on-pass", "always".
QString AdvanceRuleText(AdvanceRule rule);
std::optional<AdvanceRule> AdvanceRuleOf(const QString &text);
// "Advance" under [Job]: on-pass (the default) or always. Throws EAppError
// naming the settings file for another word.
AdvanceRule JobAdvance();

// The splicer a fetch from `port` names: `given` when not empty; else, for
// the port of the [Comm] settings (or none named), JobSplicer(); else that
// port's USB serial number (the settings' name is their port's splicer's,
// not this one's), empty when it has none.
QString JobSplicerOfPort(const QString &port, const QString &given = {});
