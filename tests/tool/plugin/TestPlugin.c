/* A plug-in for the tests, written against the public C header with a C compiler. It
   prints one line per call on standard output ("plugin: <call> <arguments>"), so a test
   sees every call, its arguments and their order. What it answers is set by its option
   texts:
     refuse          Begin answers false;
     name=FROM>TO    TranslateName renames FROM (of any kind) to TO;
     text=VAR>TEXT   TranslateText replaces the text of the field named VAR by TEXT;
     twice           every new name or text is preceded by a decoy given to the sink;
     silent-yes      TranslateName answers true without giving a name;
     bare            from now on the object shows a table in which only Release is set;
   any other text is refused. Built three ways: as it is; with TEST_PLUGIN_NO_OBJECT, its
   factory answers NULL; with TEST_PLUGIN_NO_FACTORY, it exports no factory at all. */
#include "tool/VarArerazPlugin.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define MAX_RULES 16
#define MAX_TEXT 256

typedef struct Rule
{
    char from[MAX_TEXT];
    char to[MAX_TEXT];
} Rule;

typedef struct TestPlugin
{
    ExportPlugin base;
    int refuse;
    int twice;
    int silentYes;
    int nameCount;
    Rule names[MAX_RULES];
    int textCount;
    Rule texts[MAX_RULES];
} TestPlugin;

static const char* Shown(const char* text) { return text ? text : "(null)"; }

/* Splits "FROM>TO" into a rule; 0 when the text has no '>' or does not fit. */
static int ParseRule(const char* text, Rule* rule)
{
    const char* mark = strchr(text, '>');
    size_t fromLength;
    if (!mark)
        return 0;
    fromLength = (size_t)(mark - text);
    if (fromLength >= MAX_TEXT || strlen(mark + 1) >= MAX_TEXT)
        return 0;
    memcpy(rule->from, text, fromLength);
    rule->from[fromLength] = 0;
    strcpy(rule->to, mark + 1);
    return 1;
}

static const char* FindRule(const Rule* rules, int count, const char* from)
{
    int i;
    for (i = 0; i < count; ++i)
    {
        if (strcmp(rules[i].from, from) == 0)
            return rules[i].to;
    }
    return NULL;
}

static void Release(ExportPlugin* plugin)
{
    printf("plugin: Release\n");
    free(plugin);
}

static int HandleOption(ExportPlugin* plugin, const char* option)
{
    TestPlugin* self = (TestPlugin*)plugin;
    int accepted = 0;
    if (strcmp(option, "refuse") == 0)
        accepted = self->refuse = 1;
    else if (strcmp(option, "twice") == 0)
        accepted = self->twice = 1;
    else if (strcmp(option, "silent-yes") == 0)
        accepted = self->silentYes = 1;
    else if (strcmp(option, "bare") == 0)
    {
        static const ExportPluginFunctions kBare = {NULL, NULL, Release, NULL, NULL, NULL,
                                                    NULL, NULL, NULL, NULL, NULL};
        self->base.functions = &kBare;
        accepted = 1;
    }
    else if (strncmp(option, "name=", 5) == 0 && self->nameCount < MAX_RULES)
        accepted = ParseRule(option + 5, &self->names[self->nameCount]), self->nameCount += accepted;
    else if (strncmp(option, "text=", 5) == 0 && self->textCount < MAX_RULES)
        accepted = ParseRule(option + 5, &self->texts[self->textCount]), self->textCount += accepted;
    printf("plugin: HandleOption %s -> %s\n", option, accepted ? "accepted" : "refused");
    return accepted;
}

static void PrintUsage(ExportPlugin* plugin)
{
    (void)plugin;
    printf("Test plug-in options: refuse, name=FROM>TO, text=VAR>TEXT, twice, silent-yes\n");
}

static int Begin(ExportPlugin* plugin)
{
    TestPlugin* self = (TestPlugin*)plugin;
    printf("plugin: Begin -> %s\n", self->refuse ? "refused" : "go");
    return !self->refuse;
}

static void BeginFile(ExportPlugin* plugin, const char* sourcePath)
{
    (void)plugin;
    printf("plugin: BeginFile %s\n", sourcePath);
}

static void EndFile(ExportPlugin* plugin)
{
    (void)plugin;
    printf("plugin: EndFile\n");
}

static void EndRun(ExportPlugin* plugin)
{
    (void)plugin;
    printf("plugin: EndRun\n");
}

static int Answer(TestPlugin* self, const char* text, PluginNameSink* sink)
{
    if (self->twice)
        sink->functions->SetText(sink, "decoy");
    sink->functions->SetText(sink, text);
    return 1;
}

static int TranslateName(ExportPlugin* plugin, int32_t kind, const char* name, const char* extra,
                         PluginNameSink* sink)
{
    TestPlugin* self = (TestPlugin*)plugin;
    const char* to = FindRule(self->names, self->nameCount, name);
    printf("plugin: TranslateName %d %s %s\n", (int)kind, name, Shown(extra));
    if (to)
        return Answer(self, to, sink);
    return self->silentYes;
}

static int TranslateText(ExportPlugin* plugin, const char* variableName, const char* text, PluginNameSink* sink)
{
    TestPlugin* self = (TestPlugin*)plugin;
    const char* to = FindRule(self->texts, self->textCount, variableName);
    printf("plugin: TranslateText %s %s\n", variableName, text);
    return to ? Answer(self, to, sink) : 0;
}

static const ExportPluginFunctions kFunctions = {
    NULL, NULL, Release, HandleOption, PrintUsage, Begin, BeginFile, EndFile, EndRun, TranslateName, TranslateText,
};

#ifndef TEST_PLUGIN_NO_FACTORY
ExportPlugin* CreateVarArerazPlugin(const char* interfaceName, int32_t version)
{
    TestPlugin* self;
    printf("plugin: Create %s %d\n", Shown(interfaceName), (int)version);
#ifdef TEST_PLUGIN_NO_OBJECT
    (void)self;
    (void)kFunctions;
    return NULL;
#else
    if (!interfaceName || strcmp(interfaceName, VARARERAZ_PLUGIN_INTERFACE) != 0 || version != VARARERAZ_PLUGIN_VERSION)
        return NULL;
    self = (TestPlugin*)calloc(1, sizeof(TestPlugin));
    if (!self)
        return NULL;
    self->base.functions = &kFunctions;
    return &self->base;
#endif
}
#else
/* Something to export, so the library is a valid one without the factory. */
__attribute__((visibility("default"))) int TestPluginWithoutFactory(void) { return kFunctions.Release != NULL; }
#endif
