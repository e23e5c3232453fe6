/*
 * Sets USE_LOGGING to 1, which makes main.c include log.h.
 */
#ifndef CONFIG_H
#define CONFIG_H
#define USE_LOGGING 1
#endif
