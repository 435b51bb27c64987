<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru_RU">
    <context>
        <name>Application</name>
        <message>
            <source>Open</source>
            <translation>Открыть</translation>
        </message>
        <message>
            <source>Exit</source>
            <translation>Выход</translation>
        </message>
    </context>
    <context>
        <name>ApplicationSettings</name>
        <message>
            <source>Small</source>
            <translation>Мелкий</translation>
        </message>
        <message>
            <source>Medium</source>
            <translation>Средний</translation>
        </message>
        <message>
            <source>Large</source>
            <translation>Крупный</translation>
        </message>
        <message>
            <source>Invalid</source>
            <translation>Недопустимый</translation>
        </message>
    </context>
    <context>
        <name>Design</name>
        <message>
            <source>Light</source>
            <translation>Светлая</translation>
        </message>
        <message>
            <source>Dark</source>
            <translation>Тёмная</translation>
        </message>
        <message>
            <source>Invalid</source>
            <translation>Недопустимая</translation>
        </message>
    </context>
    <context>
        <name>FormatUtils</name>
        <message>
            <source>%1 B</source>
            <translation>%1 Б</translation>
        </message>
        <message>
            <source>%1 KiB</source>
            <translation>%1 КиБ</translation>
        </message>
        <message>
            <source>%1 MiB</source>
            <translation>%1 МиБ</translation>
        </message>
        <message>
            <source>%1 GiB</source>
            <translation>%1 ГиБ</translation>
        </message>
        <message>
            <source>Invalid</source>
            <translation>Недопустимо</translation>
        </message>
        <message>
            <source>Yesterday</source>
            <translation>Вчера</translation>
        </message>
        <message>
            <source>Today</source>
            <translation>Сегодня</translation>
        </message>
        <message numerus="yes">
            <source>%n secs</source>
            <comment>duration</comment>
            <translation>
                <numerusform>%n секунда</numerusform>
                <numerusform>%n секунды</numerusform>
                <numerusform>%n секунд</numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>%n mins</source>
            <comment>duration</comment>
            <translation>
                <numerusform>%n минута</numerusform>
                <numerusform>%n минуты</numerusform>
                <numerusform>%n минут</numerusform>
            </translation>
        </message>
        <message>
            <source>%1K</source>
            <translation>%1K</translation>
        </message>
    </context>
    <context>
        <name>QObject</name>
        <message>
            <source>No name</source>
            <translation>Без имени</translation>
        </message>
        <message>
            <source>NN</source>
            <translation>NN</translation>
        </message>
    </context>
    <context>
        <name>AccountService</name>
        <message>
            <source>Invalid code. Try again.</source>
            <translation>Неверный код. Попробуйте ещё раз.</translation>
        </message>
        <message>
            <source>Internal error.</source>
            <translation>Внутренняя ошибка.</translation>
        </message>
        <message>
            <source>Network error.</source>
            <translation>Ошибка сети.</translation>
        </message>
        <message>
            <source>Unknown error.</source>
            <translation>Неизвестная ошибка.</translation>
        </message>
    </context>
    <context>
        <name>ContainerPresenter</name>
        <message>
            <source>File error.</source>
            <translation>Ошибка файла.</translation>
        </message>
    </context>
    <context>
        <name>ExportFilePresenter</name>
        <message>
            <source>Busy</source>
            <translation>Занято</translation>
        </message>
        <message>
            <source>Nothing to export</source>
            <translation>Нечего экспортировать</translation>
        </message>
        <message>
            <source>Unable to export %1</source>
            <translation>Не удалось экспортировать %1</translation>
        </message>
    </context>
    <context>
        <name>ContainerService</name>
        <message>
            <source>Password isn't match.</source>
            <translation>Пароль не совпадает.</translation>
        </message>
        <message>
            <source>Version isn't supported.</source>
            <translation>Версия не поддерживается.</translation>
        </message>
        <message>
            <source>Account isn't match.</source>
            <translation>Учётная запись не совпадает.</translation>
        </message>
        <message>
            <source>Data is corrupted.</source>
            <translation>Данные повреждены.</translation>
        </message>
        <message>
            <source>Internal error.</source>
            <translation>Внутренняя ошибка.</translation>
        </message>
    </context>
    <context>
        <name>OpenContainerModel</name>
        <message>
            <source>Container opening is already in progress</source>
            <translation>Контейнер уже открывается</translation>
        </message>
        <message>
            <source>The container is already opened</source>
            <translation>Контейнер уже открыт</translation>
        </message>
        <message>
            <source>Invalid container password</source>
            <translation>Неверный пароль контейнера</translation>
        </message>
        <message>
            <source>Unknown container error</source>
            <translation>Неизвестная ошибка контейнера</translation>
        </message>
        <message>
            <source>Unknown container opening result: %1</source>
            <translation>Неизвестный результат открытия контейнера: %1</translation>
        </message>
    </context>
    <context>
        <name>TechnicalInfoModel</name>
        <message>
            <source>App version</source>
            <translation>Версия приложения</translation>
        </message>
        <message>
            <source>Core version</source>
            <translation>Версия ядра</translation>
        </message>
        <message>
            <source>Qt version</source>
            <translation>Версия Qt</translation>
        </message>
        <message>
            <source>Server</source>
            <translation>Сервер</translation>
        </message>
        <message>
            <source>%1 (built against %2)</source>
            <translation>%1 (собрано с %2)</translation>
        </message>
    </context>
    <context>
        <name>AppUtils</name>
        <message>
            <source>Plain text file (*.txt)</source>
            <translation>Текстовый файл (*.txt)</translation>
        </message>
        <message>
            <source>Image files (%1)</source>
            <translation>Изображения (%1)</translation>
        </message>
        <message>
            <source>All Files (*)</source>
            <translation>Все файлы (*)</translation>
        </message>
    </context>
    <context>
        <name>RegistrationService</name>
        <message>
            <source>Unable to connect to the server. Please try again.</source>
            <translation>Не удалось подключиться к серверу. Попробуйте ещё раз.</translation>
        </message>
        <message>
            <source>Unknown error</source>
            <translation>Неизвестная ошибка</translation>
        </message>
        <message>
            <source>Invalid login</source>
            <translation>Неверный логин</translation>
        </message>
        <message>
            <source>Wrong password. Try again.</source>
            <translation>Неверный пароль. Попробуйте ещё раз.</translation>
        </message>
        <message>
            <source>Certificate error</source>
            <translation>Ошибка сертификата</translation>
        </message>
        <message>
            <source>Invalid code</source>
            <translation>Неверный код</translation>
        </message>
        <message>
            <source>Wrong login format</source>
            <translation>Неверный формат логина</translation>
        </message>
        <message>
            <source>Invalid format</source>
            <translation>Неверный формат</translation>
        </message>
        <message>
            <source>To many requests</source>
            <translation>Слишком много запросов</translation>
        </message>
        <message>
            <source>Invalid phone number format</source>
            <translation>Неверный формат номера телефона</translation>
        </message>
        <message>
            <source>Wrong email format</source>
            <translation>Неверный формат электронной почты</translation>
        </message>
        <message>
            <source>Invalid verification code</source>
            <translation>Неверный код подтверждения</translation>
        </message>
        <message>
            <source>The code is expired, please request a new one</source>
            <translation>Срок действия кода истёк, запросите новый</translation>
        </message>
    </context>
    <context>
        <name>BaseSearchField</name>
        <message>
            <source>Search</source>
            <translation>Поиск</translation>
        </message>
    </context>
    <context>
        <name>TextInputContextMenu</name>
        <message>
            <source>Cut</source>
            <translation>Вырезать</translation>
        </message>
        <message>
            <source>Copy</source>
            <translation>Копировать</translation>
        </message>
        <message>
            <source>Paste</source>
            <translation>Вставить</translation>
        </message>
        <message>
            <source>Select all</source>
            <translation>Выделить всё</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>Удалить</translation>
        </message>
    </context>
    <context>
        <name>OnboardingView</name>
        <message>
            <source>Start messaging</source>
            <translation>Начать общение</translation>
        </message>
    </context>
    <context>
        <name>Chat</name>
        <message>
            <source>Private messages</source>
            <translation>Личные сообщения</translation>
        </message>
    </context>
    <context>
        <name>ContactRepository</name>
        <message>
            <source>You</source>
            <translation>Вы</translation>
        </message>
    </context>
    <context>
        <name>MessageEntry</name>
        <message>
            <source>Unsupported message type</source>
            <translation>Неподдерживаемый тип сообщения</translation>
        </message>
    </context>
</TS>
