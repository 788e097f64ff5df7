#pragma once
// The server's "permission denied": the login role lacks the grant for what
// was asked (a web user whose role may not record an acceptance). Apart
// from ArchiveConnection.h so that only those who tell it apart include it.
#include "AppError.h"

class EArchiveDenied : public EAppError
{
public:
    using EAppError::EAppError;
};
