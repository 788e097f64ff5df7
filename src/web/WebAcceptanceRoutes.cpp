#include "WebRoutes.h"

void AddWebAcceptanceRoutes(TWebRoutes &routes)
{
    Q_UNUSED(routes);
}
