// PLACEHOLDER: replaced by the application shell's implementation.
#include "application.h"
