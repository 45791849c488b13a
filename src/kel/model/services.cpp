#include "kel/model/services.h"

KelApplicationServices& kelServices() {
    static KelApplicationServices services;
    return services;
}
