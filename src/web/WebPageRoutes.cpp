#include "WebRoutes.h"

void AddWebPageRoutes(TWebRoutes &routes)
{
    Q_UNUSED(routes);
}
