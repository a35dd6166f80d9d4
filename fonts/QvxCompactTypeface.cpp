#include "fonts/QvxCompactTypeface.h"
