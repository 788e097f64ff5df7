#include "WebRoutes.h"

void AddWebDownloadRoutes(TWebRoutes &routes)
{
    Q_UNUSED(routes);
}
