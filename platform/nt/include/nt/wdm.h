// Everything a driver needs of the hosted kernel.
#pragma once

#include "nt/ex.h"
#include "nt/io.h"
#include "nt/ke.h"
#include "nt/ntdef.h"
#include "nt/po.h"
