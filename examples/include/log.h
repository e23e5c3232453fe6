/*
 * Declares log_line and brings in config.h, guarded against repeated inclusion.
 */
#ifndef LOG_H
#define LOG_H
#include "config.h"
void log_line(const char* text);
#endif
