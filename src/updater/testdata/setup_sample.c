/* A program that does nothing, with the data of a setup program's signature when INNO is
   defined. Linked without the C runtime, so its only sections are the code, this data
   and the resources. */
#ifdef INNO
__attribute__((used)) static const char signature[] = "Inno Setup Setup Data (6.2.2)";
#endif

void WinMainCRTStartup(void) {}
void mainCRTStartup(void) {}
