// Ids of the program's resources and of the panel's controls.
#pragma once

#define IDD_TESTPANEL 102
#define IDP_SOCKETS_INIT_FAILED 103
#define IDR_MAINFRAME 128
#define IDR_TESTSOUND 132

#define IDC_SPEAKER 1000
#define IDC_MICROPHONE 1002
#define IDC_REPORT 1003
#define IDC_SAMPLE_RATE 1004
#define IDC_SAMPLE_BITS 1005
#define IDC_MODE 1007
#define IDC_REC_DURATION 1008
#define IDC_FULL_DUPLEX 1009
#define IDC_RESULT 1010
#define IDC_VOLUME 1011
#define IDC_TEST 1012
