#include "ArchiveSchemaSteps.h"

#include "ArchiveConnection.h"

// Photos of closures and trays, each file kept once per job by its SHA-256.
// A photo's row holds what is shown of it (its closure, and tray where
// given, NULL for the closure as a whole; when and where the camera says it
// was taken, '' and NULL where it does not; who added it, from which PC,
// when) and a small JPEG thumbnail; its file's bytes are kept apart, in
// chunks of 1 MiB in order, so that neither storing nor packaging a photo
// ever holds all of it at once. Nothing of an older archive needs filling.
void CreateVersion9Photos(TArchiveConnection &c)
{
    c.Exec(ArchiveTyped(c, QStringLiteral("CREATE TABLE job_photos ("
                                          " id {ID},"
                                          " job_id {INT64} NOT NULL REFERENCES jobs (id),"
                                          " digest {BYTES} NOT NULL,"
                                          " file_name TEXT NOT NULL,"
                                          " closure TEXT NOT NULL,"
                                          " tray INTEGER,"
                                          " format TEXT NOT NULL,"
                                          " size_bytes {INT64} NOT NULL,"
                                          " taken_at TEXT NOT NULL,"
                                          " latitude {REAL},"
                                          " longitude {REAL},"
                                          " added_by TEXT NOT NULL,"
                                          " added_pc TEXT NOT NULL,"
                                          " added_at_ms {INT64} NOT NULL,"
                                          " thumbnail {BYTES} NOT NULL)")));
    c.Exec(QStringLiteral("CREATE UNIQUE INDEX job_photos_digest ON job_photos (job_id, digest)"));
    c.Exec(ArchiveTyped(c, QStringLiteral("CREATE TABLE job_photo_chunks ("
                                          " photo_id {INT64} NOT NULL REFERENCES job_photos (id),"
                                          " seq INTEGER NOT NULL,"
                                          " bytes {BYTES} NOT NULL,"
                                          " PRIMARY KEY (photo_id, seq))")));
}
