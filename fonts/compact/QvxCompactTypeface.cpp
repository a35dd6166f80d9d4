#include "fonts/compact/QvxCompactTypeface.h"
