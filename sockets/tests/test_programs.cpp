#include "socket_test_support.h"
