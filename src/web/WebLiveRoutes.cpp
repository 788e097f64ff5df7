#include "WebRoutes.h"

void AddWebLiveRoutes(TWebRoutes &routes)
{
    Q_UNUSED(routes);
}
