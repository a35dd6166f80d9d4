/*
 * Hands out one function-local static, ready even during static initialisation.
 */
#include "loader/QvxPartMakers.h"

QvxPartMakers& Qvx_PartMakers()
{
    static QvxPartMakers makers;
    return makers;
}
