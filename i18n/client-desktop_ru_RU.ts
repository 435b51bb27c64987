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
        <name>DeviceService</name>
        <message>
            <source>Network error.</source>
            <translation>Ошибка сети.</translation>
        </message>
        <message>
            <source>Unknown error.</source>
            <translation>Неизвестная ошибка.</translation>
        </message>
        <message>
            <source>Invalid ID.</source>
            <translation>Неверный идентификатор.</translation>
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
        <name>TrayPresenter</name>
        <message>
            <source>Minimize to tray</source>
            <translation>Свернуть в трей</translation>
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
        <message>
            <source>The container is read-only: nothing can be saved</source>
            <translation>Контейнер только для чтения: данные не сохранятся</translation>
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
        <message>
            <source>This message was deleted</source>
            <translation>Это сообщение было удалено</translation>
        </message>
        <message>
            <source>Contact</source>
            <translation>Контакт</translation>
        </message>
        <message>
            <source>Captcha</source>
            <translation>Капча</translation>
        </message>
        <message>
            <source>Attachment</source>
            <translation>Вложение</translation>
        </message>
        <message>
            <source>Image</source>
            <translation>Изображение</translation>
        </message>
        <message>
            <source>Voice message</source>
            <comment>Default voice message text</comment>
            <translation>Голосовое сообщение</translation>
        </message>
        <message>
            <source>Call details</source>
            <comment>Call service default message</comment>
            <translation>Сведения о звонке</translation>
        </message>
        <message>
            <source>Incoming call</source>
            <comment>Call service message</comment>
            <translation>Входящий звонок</translation>
        </message>
        <message>
            <source>Outgoing call</source>
            <comment>Call service message</comment>
            <translation>Исходящий звонок</translation>
        </message>
        <message>
            <source>Incoming</source>
            <comment>Call service message result</comment>
            <translation>Входящий</translation>
        </message>
        <message>
            <source>Outgoing</source>
            <comment>Call service message result</comment>
            <translation>Исходящий</translation>
        </message>
        <message>
            <source>Busy</source>
            <comment>Call service message result</comment>
            <translation>Занято</translation>
        </message>
        <message>
            <source>Canceled</source>
            <comment>Call service message result</comment>
            <translation>Отменён</translation>
        </message>
        <message>
            <source>Declined</source>
            <comment>Call service message result</comment>
            <translation>Отклонён</translation>
        </message>
        <message>
            <source>Missed</source>
            <comment>Call service message result</comment>
            <translation>Пропущен</translation>
        </message>
        <message>
            <source>Error</source>
            <comment>Call service message result</comment>
            <translation>Ошибка</translation>
        </message>
        <message>
            <source>%1 created the group "%2"</source>
            <translation>%1 создал(а) группу «%2»</translation>
        </message>
        <message>
            <source>%1 added %2 to the group</source>
            <translation>%1 добавил(а) %2 в группу</translation>
        </message>
        <message>
            <source>%1 excluded %2 from the group</source>
            <translation>%1 исключил(а) %2 из группы</translation>
        </message>
        <message>
            <source>%1 left the group</source>
            <translation>%1 покинул(а) группу</translation>
        </message>
        <message>
            <source>%1 changed the group name to "%2"</source>
            <translation>%1 изменил(а) название группы на «%2»</translation>
        </message>
        <message>
            <source>%1 changed the group picture</source>
            <translation>%1 изменил(а) изображение группы</translation>
        </message>
        <message>
            <source>%1 became the admin</source>
            <translation>%1 стал(а) администратором</translation>
        </message>
        <message>
            <source>%1 closed the group</source>
            <translation>%1 закрыл(а) группу</translation>
        </message>
        <message>
            <source>%1 removed you</source>
            <translation>%1 удалил(а) вас</translation>
        </message>
        <message>
            <source>%1 joined the group</source>
            <translation>%1 присоединился(-ась) к группе</translation>
        </message>
        <message>
            <source>%1 started a conference call</source>
            <translation>%1 начал(а) конференц-звонок</translation>
        </message>
        <message>
            <source>Conference call ended at %1</source>
            <translation>Конференц-звонок завершён в %1</translation>
        </message>
        <message>
            <source>(duration %2)</source>
            <translation>(длительность %2)</translation>
        </message>
        <message>
            <source>%1 excluded from admins</source>
            <translation>%1 исключён(а) из администраторов</translation>
        </message>
        <message>
            <source>Yours contact joined %1</source>
            <translation>Ваш контакт присоединился к %1</translation>
        </message>
        <message>
            <source>%1 took a screenshot</source>
            <translation>%1 сделал(а) снимок экрана</translation>
        </message>
        <message>
            <source>Detected a new login into your account from a new device on %1.&lt;br /&gt;Device: %2.&lt;br /&gt;IP address: %3.</source>
            <translation>Обнаружен вход в вашу учётную запись с нового устройства %1.&lt;br /&gt;Устройство: %2.&lt;br /&gt;IP-адрес: %3.</translation>
        </message>
        <message>
            <source>%1 created the channel "%2"</source>
            <translation>%1 создал(а) канал «%2»</translation>
        </message>
        <message>
            <source>%1 added %2 to the channel</source>
            <translation>%1 добавил(а) %2 в канал</translation>
        </message>
        <message>
            <source>%1 excluded %2 from the channel</source>
            <translation>%1 исключил(а) %2 из канала</translation>
        </message>
        <message>
            <source>%1 left the channel</source>
            <translation>%1 покинул(а) канал</translation>
        </message>
        <message>
            <source>%1 changed the channel name to "%2"</source>
            <translation>%1 изменил(а) название канала на «%2»</translation>
        </message>
        <message>
            <source>%1 changed the channel picture</source>
            <translation>%1 изменил(а) изображение канала</translation>
        </message>
        <message>
            <source>%1 closed the channel</source>
            <translation>%1 закрыл(а) канал</translation>
        </message>
        <message>
            <source>%1 joined the channel</source>
            <translation>%1 присоединился(-ась) к каналу</translation>
        </message>
        <message>
            <source>Unknown service message type</source>
            <translation>Неизвестный тип служебного сообщения</translation>
        </message>
    </context>
    <context>
        <name>Alert</name>
        <message>
            <source>Something goes wrong!</source>
            <translation>Что-то пошло не так!</translation>
        </message>
        <message>
            <source>OK</source>
            <translation>OK</translation>
        </message>
        <message>
            <source>Alert</source>
            <translation>Внимание</translation>
        </message>
    </context>
    <context>
        <name>AuthorizationErrorMessageBox</name>
        <message>
            <source>OK</source>
            <translation>OK</translation>
        </message>
    </context>
    <context>
        <name>ButtonInput</name>
        <message>
            <source>MB</source>
            <translation>МБ</translation>
        </message>
    </context>
    <context>
        <name>ChooseFileDialog</name>
        <message>
            <source>Please choose a file</source>
            <translation>Выберите файл</translation>
        </message>
    </context>
    <context>
        <name>ChooseFolderDialog</name>
        <message>
            <source>Please choose a folder</source>
            <translation>Выберите папку</translation>
        </message>
    </context>
    <context>
        <name>ConfirmationDialog</name>
        <message>
            <source>Proceed</source>
            <translation>Продолжить</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Отмена</translation>
        </message>
        <message>
            <source>Confirmation</source>
            <translation>Подтверждение</translation>
        </message>
    </context>
    <context>
        <name>CountryCodeModel</name>
        <message>
            <source>Australia</source>
            <translation>Австралия</translation>
        </message>
        <message>
            <source>Austria</source>
            <translation>Австрия</translation>
        </message>
        <message>
            <source>Belarus</source>
            <translation>Беларусь</translation>
        </message>
        <message>
            <source>Belgium</source>
            <translation>Бельгия</translation>
        </message>
        <message>
            <source>Brazil</source>
            <translation>Бразилия</translation>
        </message>
        <message>
            <source>Canada</source>
            <translation>Канада</translation>
        </message>
        <message>
            <source>China</source>
            <translation>Китай</translation>
        </message>
        <message>
            <source>Finland</source>
            <translation>Финляндия</translation>
        </message>
        <message>
            <source>France</source>
            <translation>Франция</translation>
        </message>
        <message>
            <source>Germany</source>
            <translation>Германия</translation>
        </message>
        <message>
            <source>Netherlands</source>
            <translation>Нидерланды</translation>
        </message>
        <message>
            <source>Russia</source>
            <translation>Россия</translation>
        </message>
        <message>
            <source>Spain</source>
            <translation>Испания</translation>
        </message>
        <message>
            <source>United Kingdom</source>
            <translation>Великобритания</translation>
        </message>
    </context>
    <context>
        <name>CountryCodePopup</name>
        <message>
            <source>Enter the country name</source>
            <translation>Введите название страны</translation>
        </message>
    </context>
    <context>
        <name>FileInfoItemDelegate</name>
        <message>
            <source>Download</source>
            <translation>Скачать</translation>
        </message>
        <message>
            <source>Upload</source>
            <translation>Загрузить</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Отмена</translation>
        </message>
        <message>
            <source>Open</source>
            <translation>Открыть</translation>
        </message>
        <message>
            <source>Error</source>
            <translation>Ошибка</translation>
        </message>
    </context>
    <context>
        <name>SaveFileDialog</name>
        <message>
            <source>Please choose a folder</source>
            <translation>Выберите папку</translation>
        </message>
    </context>
    <context>
        <name>SimpleDialog</name>
        <message>
            <source>Description</source>
            <translation>Описание</translation>
        </message>
        <message>
            <source>Title</source>
            <translation>Заголовок</translation>
        </message>
        <message>
            <source>OK</source>
            <translation>OK</translation>
        </message>
    </context>
    <context>
        <name>CallPresenter</name>
        <message>
            <source>Call ended</source>
            <translation>Звонок завершён</translation>
        </message>
        <message>
            <source>Outgoing call</source>
            <translation>Исходящий звонок</translation>
        </message>
        <message>
            <source>Incoming call</source>
            <translation>Входящий звонок</translation>
        </message>
        <message>
            <source>Call in progress</source>
            <translation>Идёт разговор</translation>
        </message>
        <message>
            <source>Restore connection</source>
            <translation>Восстановление соединения</translation>
        </message>
        <message>
            <source>Establishing connection</source>
            <translation>Установка соединения</translation>
        </message>
        <message>
            <source>Busy</source>
            <translation>Занято</translation>
        </message>
        <message>
            <source>Unknown error</source>
            <translation>Неизвестная ошибка</translation>
        </message>
        <message>
            <source>Rejected</source>
            <translation>Отклонено</translation>
        </message>
        <message>
            <source>No internet</source>
            <translation>Нет интернета</translation>
        </message>
        <message>
            <source>No answer</source>
            <translation>Нет ответа</translation>
        </message>
        <message>
            <source>Another call in progress!</source>
            <translation>Идёт другой звонок!</translation>
        </message>
        <message>
            <source>Can't make call. Try again later.</source>
            <translation>Не удалось позвонить. Попробуйте позже.</translation>
        </message>
        <message>
            <source>Can't make call. Server hasn't responded.</source>
            <translation>Не удалось позвонить. Сервер не ответил.</translation>
        </message>
    </context>
    <context>
        <name>ChatPresenter</name>
        <message>
            <source>Update error. Try again later.</source>
            <translation>Ошибка обновления. Попробуйте позже.</translation>
        </message>
        <message>
            <source>Try again later.</source>
            <translation>Попробуйте позже.</translation>
        </message>
        <message>
            <source>Network error.</source>
            <translation>Ошибка сети.</translation>
        </message>
        <message>
            <source>Delete %1 failed.</source>
            <translation>Не удалось удалить %1.</translation>
        </message>
        <message>
            <source>chat</source>
            <translation>чат</translation>
        </message>
        <message>
            <source>group</source>
            <translation>группу</translation>
        </message>
        <message>
            <source>Close group failed.</source>
            <translation>Не удалось закрыть группу.</translation>
        </message>
        <message>
            <source>Close channel failed.</source>
            <translation>Не удалось закрыть канал.</translation>
        </message>
        <message>
            <source>Leave group failed.</source>
            <translation>Не удалось выйти из группы.</translation>
        </message>
        <message>
            <source>Leave channel failed.</source>
            <translation>Не удалось выйти из канала.</translation>
        </message>
        <message>
            <source>Select a new group administrator to leave the group</source>
            <translation>Чтобы выйти из группы, назначьте нового администратора группы</translation>
        </message>
        <message>
            <source>Select a new channel administrator to leave the channel</source>
            <translation>Чтобы выйти из канала, назначьте нового администратора канала</translation>
        </message>
        <message>
            <source>Set Admin failed.</source>
            <translation>Не удалось назначить администратора.</translation>
        </message>
        <message>
            <source>Not enough rights.</source>
            <translation>Недостаточно прав.</translation>
        </message>
        <message>
            <source>You can't leave group because you're the only administrator. You should make other user administrator or delete group.</source>
            <translation>Вы не можете выйти из группы, так как вы её единственный администратор. Назначьте администратором другого участника или удалите группу.</translation>
        </message>
        <message>
            <source>You can't leave channel because you're the only administrator. You should make other user administrator or delete channel.</source>
            <translation>Вы не можете выйти из канала, так как вы его единственный администратор. Назначьте администратором другого участника или удалите канал.</translation>
        </message>
        <message>
            <source>Clear history failed.</source>
            <translation>Не удалось очистить историю.</translation>
        </message>
        <message>
            <source>Message content not loaded</source>
            <translation>Содержимое сообщения не загружено</translation>
        </message>
        <message>
            <source>Failed to forward message</source>
            <translation>Не удалось переслать сообщение</translation>
        </message>
        <message>
            <source>The chat does not exist.</source>
            <translation>Чат не существует.</translation>
        </message>
        <message>
            <source>Too many messages.</source>
            <translation>Слишком много сообщений.</translation>
        </message>
        <message>
            <source>Unable to obtain the list of downloaded files.</source>
            <translation>Не удалось получить список загруженных файлов.</translation>
        </message>
    </context>
    <context>
        <name>ChatService</name>
        <message>
            <source>Failed to create chat #%1: %2</source>
            <translation>Не удалось создать чат #%1: %2</translation>
        </message>
        <message>
            <source>Failed to delete chat #%1: %2</source>
            <translation>Не удалось удалить чат #%1: %2</translation>
        </message>
        <message>
            <source>Failed to send message</source>
            <translation>Не удалось отправить сообщение</translation>
        </message>
    </context>
    <context>
        <name>ContactSearchPresenter</name>
        <message>
            <source>Contact has already been added to contact list</source>
            <translation>Контакт уже добавлен в список контактов</translation>
        </message>
        <message>
            <source>Contact has been found</source>
            <translation>Контакт найден</translation>
        </message>
        <message>
            <source>Contact hasn't been found</source>
            <translation>Контакт не найден</translation>
        </message>
        <message>
            <source>Contact search is being in progress</source>
            <translation>Идёт поиск контакта</translation>
        </message>
        <message>
            <source>An error occured</source>
            <translation>Произошла ошибка</translation>
        </message>
    </context>
    <context>
        <name>MessagesSearchPresenter</name>
        <message numerus="yes">
            <source>Found %n messages</source>
            <comment>header text</comment>
            <translation>
                <numerusform>Найдено %n сообщение</numerusform>
                <numerusform>Найдено %n сообщения</numerusform>
                <numerusform>Найдено %n сообщений</numerusform>
            </translation>
        </message>
        <message>
            <source>Messages search</source>
            <translation>Поиск сообщений</translation>
        </message>
    </context>
    <context>
        <name>UpdateView</name>
        <message>
            <source>Update</source>
            <translation>Обновить</translation>
        </message>
    </context>
    <context>
        <name>NeedRecreateContainer</name>
        <message>
            <source>Caution!</source>
            <translation>Внимание!</translation>
        </message>
        <message>
            <source>The new version of the app does not support the current version of the encrypted container. You can create a new container. Please note: all contents of the current encrypted container will be permanently deleted!</source>
            <translation>Новая версия приложения не поддерживает текущую версию зашифрованного контейнера. Вы можете создать новый контейнер. Обратите внимание: всё содержимое текущего зашифрованного контейнера будет безвозвратно удалено!</translation>
        </message>
        <message>
            <source>Delete the container</source>
            <translation>Удалить контейнер</translation>
        </message>
        <message>
            <source>Unable to delete the local data.</source>
            <translation>Не удалось удалить локальные данные.</translation>
        </message>
    </context>
    <context>
        <name>ThisSessionDestroyed</name>
        <message>
            <source>Signed out of the account</source>
            <translation>Выполнен выход из аккаунта</translation>
        </message>
        <message>
            <source>Access to the account was terminated from another device. To continue working with the application, please sign in again.</source>
            <translation>Доступ к аккаунту был прекращён с другого устройства. Чтобы продолжить работу с приложением, войдите снова.</translation>
        </message>
    </context>
    <context>
        <name>View</name>
        <message>
            <source>The container password</source>
            <translation>Пароль контейнера</translation>
        </message>
        <message>
            <source>Unlock</source>
            <translation>Разблокировать</translation>
        </message>
    </context>
    <context>
        <name>PasswordRequirementsList</name>
        <message>
            <source>The password requirements:</source>
            <translation>Требования к паролю:</translation>
        </message>
        <message>
            <source>6-32 characters</source>
            <translation>От 6 до 32 символов</translation>
        </message>
        <message>
            <source>At least one uppercase letter</source>
            <translation>Хотя бы одна заглавная буква</translation>
        </message>
        <message>
            <source>At least one lowercase letter</source>
            <translation>Хотя бы одна строчная буква</translation>
        </message>
        <message>
            <source>At least one digit or a special character</source>
            <translation>Хотя бы одна цифра или спецсимвол</translation>
        </message>
    </context>
    <context>
        <name>EnterCode</name>
        <message>
            <source>Code from SMS</source>
            <translation>Код из SMS</translation>
        </message>
        <message>
            <source>Code from email</source>
            <translation>Код из письма</translation>
        </message>
        <message>
            <source>You can request a new code in %1:%2</source>
            <translation>Новый код можно запросить через %1:%2</translation>
        </message>
        <message>
            <source>Request new SMS code</source>
            <translation>Запросить новый код в SMS</translation>
        </message>
        <message>
            <source>Resend activation code</source>
            <translation>Отправить код активации ещё раз</translation>
        </message>
    </context>
    <context>
        <name>EnterPhone</name>
        <message>
            <source>We will send an SMS with an activation code to phone number %1</source>
            <translation>Мы отправим SMS с кодом активации на номер %1</translation>
        </message>
        <message>
            <source>Enter the phone number</source>
            <translation>Введите номер телефона</translation>
        </message>
        <message>
            <source>Next</source>
            <translation>Далее</translation>
        </message>
    </context>
    <context>
        <name>EnterTwoFACode</name>
        <message>
            <source>Enter code from Google Authenticator</source>
            <translation>Введите код из Google Authenticator</translation>
        </message>
    </context>
    <context>
        <name>EnterUsername</name>
        <message>
            <source>New account</source>
            <translation>Новый аккаунт</translation>
        </message>
        <message>
            <source>Login</source>
            <translation>Логин</translation>
        </message>
    </context>
    <context>
        <name>LoginByUsername</name>
        <message>
            <source>Login</source>
            <translation>Логин</translation>
        </message>
        <message>
            <source>Password</source>
            <translation>Пароль</translation>
        </message>
        <message>
            <source>Next</source>
            <translation>Далее</translation>
        </message>
    </context>
    <context>
        <name>PageFooter</name>
        <message>
            <source>Next</source>
            <translation>Далее</translation>
        </message>
    </context>
    <context>
        <name>PrivacyPolicyText</name>
        <message>
            <source>By registering, you agree that you accepted our</source>
            <translation>Регистрируясь, вы подтверждаете, что приняли нашу</translation>
        </message>
        <message>
            <source>Privacy Policy</source>
            <translation>Политику конфиденциальности</translation>
        </message>
    </context>
    <context>
        <name>ReconfirmAuthenticatorCodeInputDialog</name>
        <message>
            <source>Enter code from Google Authenticator</source>
            <translation>Введите код из Google Authenticator</translation>
        </message>
        <message>
            <source>Submit</source>
            <translation>Отправить</translation>
        </message>
    </context>
    <context>
        <name>ReconfirmDialog</name>
        <message>
            <source>We can't send SMS more than once %1 minutes. Please wait.</source>
            <translation>Мы не можем отправлять SMS чаще одного раза в %1 мин. Пожалуйста, подождите.</translation>
        </message>
        <message>
            <source>We can't send code more than once %1 minutes. Please wait.</source>
            <translation>Мы не можем отправлять код чаще одного раза в %1 мин. Пожалуйста, подождите.</translation>
        </message>
        <message>
            <source>New account</source>
            <translation>Новый аккаунт</translation>
        </message>
        <message>
            <source>Your public key certificate has expired. You will have to reconfirm your personal account details.</source>
            <translation>Срок действия сертификата вашего открытого ключа истёк. Необходимо повторно подтвердить данные вашего аккаунта.</translation>
        </message>
        <message>
            <source>You have to reconfirm your phone number: %1</source>
            <translation>Необходимо повторно подтвердить ваш номер телефона: %1</translation>
        </message>
        <message>
            <source>You have to reconfirm your email: %1</source>
            <translation>Необходимо повторно подтвердить вашу почту: %1</translation>
        </message>
        <message>
            <source>You have to reconfirm your login: %1</source>
            <translation>Необходимо повторно подтвердить ваш логин: %1</translation>
        </message>
        <message>
            <source>Code from SMS</source>
            <translation>Код из SMS</translation>
        </message>
        <message>
            <source>Code from email</source>
            <translation>Код из письма</translation>
        </message>
        <message>
            <source>Password</source>
            <translation>Пароль</translation>
        </message>
        <message>
            <source>Send SMS again %1</source>
            <translation>Отправить SMS ещё раз %1</translation>
        </message>
        <message>
            <source>Send code again %1</source>
            <translation>Отправить код ещё раз %1</translation>
        </message>
        <message>
            <source>Send SMS</source>
            <translation>Отправить SMS</translation>
        </message>
        <message>
            <source>Send code</source>
            <translation>Отправить код</translation>
        </message>
        <message>
            <source>Reconfirm</source>
            <translation>Подтвердить</translation>
        </message>
    </context>
    <context>
        <name>RegistrationConfirmationDialog</name>
        <message>
            <source>OK</source>
            <translation>OK</translation>
        </message>
    </context>
    <context>
        <name>RegistrationView</name>
        <message>
            <source>Unknown error</source>
            <translation>Неизвестная ошибка</translation>
        </message>
        <message>
            <source>This login is not found, want to register a new account?</source>
            <translation>Такой логин не найден. Зарегистрировать новый аккаунт?</translation>
        </message>
        <message>
            <source>This login already exists. Try again.</source>
            <translation>Такой логин уже существует. Попробуйте ещё раз.</translation>
        </message>
        <message>
            <source>No connection to the server</source>
            <translation>Нет соединения с сервером</translation>
        </message>
    </context>
    <context>
        <name>SetupProfile</name>
        <message>
            <source>Change avatar</source>
            <translation>Изменить аватар</translation>
        </message>
        <message>
            <source>Delete avatar</source>
            <translation>Удалить аватар</translation>
        </message>
        <message>
            <source>Name</source>
            <translation>Имя</translation>
        </message>
        <message>
            <source>This name will be visible to chat participants</source>
            <translation>Это имя будет видно участникам чатов</translation>
        </message>
    </context>
    <context>
        <name>SignInPassword</name>
        <message>
            <source>Log in</source>
            <translation>Вход</translation>
        </message>
        <message>
            <source>Password</source>
            <translation>Пароль</translation>
        </message>
    </context>
    <context>
        <name>SignUpPassword</name>
        <message>
            <source>New account</source>
            <translation>Новый аккаунт</translation>
        </message>
        <message>
            <source>New password</source>
            <translation>Новый пароль</translation>
        </message>
        <message>
            <source>Confirm the password</source>
            <translation>Подтвердите пароль</translation>
        </message>
    </context>
    <context>
        <name>ThreeWayRegistration</name>
        <message>
            <source>We will send a confirmation SMS code to
%1</source>
            <translation>Мы отправим SMS с кодом подтверждения на номер
%1</translation>
        </message>
        <message>
            <source>We will send a confirmation code to %1</source>
            <translation>Мы отправим код подтверждения на %1</translation>
        </message>
        <message>
            <source>Phone</source>
            <translation>Телефон</translation>
        </message>
        <message>
            <source>Email</source>
            <translation>Почта</translation>
        </message>
        <message>
            <source>Login</source>
            <translation>Логин</translation>
        </message>
        <message>
            <source>New account</source>
            <translation>Новый аккаунт</translation>
        </message>
        <message>
            <source>Start messaging</source>
            <translation>Начать общение</translation>
        </message>
    </context>
    <context>
        <name>ChatsPanelHeader</name>
        <message>
            <source>Chat search</source>
            <translation>Поиск чата</translation>
        </message>
    </context>
    <context>
        <name>ChatsPanelStack</name>
        <message>
            <source>Chats</source>
            <translation>Чаты</translation>
        </message>
        <message>
            <source>Search in chat</source>
            <translation>Поиск в чате</translation>
        </message>
    </context>
    <context>
        <name>ChatListView</name>
        <message>
            <source>You don't have any chat</source>
            <translation>У вас пока нет чатов</translation>
        </message>
        <message>
            <source>No chats found</source>
            <translation>Чаты не найдены</translation>
        </message>
        <message>
            <source>Do you want to delete group?</source>
            <translation>Удалить группу?</translation>
        </message>
        <message>
            <source>The chat will be deleted for you and your conversation partner</source>
            <translation>Чат будет удалён у вас и у вашего собеседника</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>Удалить</translation>
        </message>
    </context>
    <context>
        <name>ChatContextMenu</name>
        <message>
            <source>Unmute</source>
            <translation>Включить уведомления</translation>
        </message>
        <message>
            <source>Mute</source>
            <translation>Отключить уведомления</translation>
        </message>
        <message>
            <source>Mark as read</source>
            <translation>Отметить как прочитанное</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>Удалить</translation>
        </message>
    </context>
    <context>
        <name>SideMenu</name>
        <message>
            <source>Create group</source>
            <translation>Создать группу</translation>
        </message>
        <message>
            <source>Create channel</source>
            <translation>Создать канал</translation>
        </message>
        <message>
            <source>Contacts</source>
            <translation>Контакты</translation>
        </message>
        <message>
            <source>Calls</source>
            <translation>Звонки</translation>
        </message>
        <message>
            <source>Favorites</source>
            <translation>Избранное</translation>
        </message>
        <message>
            <source>Settings</source>
            <translation>Настройки</translation>
        </message>
    </context>
    <context>
        <name>NewVersionNotification</name>
        <message>
            <source>New version is available</source>
            <translation>Доступна новая версия</translation>
        </message>
    </context>
    <context>
        <name>LogoutConfirmationDialog</name>
        <message>
            <source>Do you really want to logout?</source>
            <translation>Вы действительно хотите выйти?</translation>
        </message>
        <message>
            <source>All application data on this device will be permanently deleted!</source>
            <translation>Все данные приложения на этом устройстве будут безвозвратно удалены!</translation>
        </message>
    </context>
    <context>
        <name>RecreateCryptocontainerDialog</name>
        <message>
            <source>New nuvaro account set up (access to the current account will be lost).</source>
            <translation>Настройка нового аккаунта nuvaro (доступ к текущему аккаунту будет потерян).</translation>
        </message>
        <message>
            <source>If you believe you won’t be able to do authentification again, we recommend you set up a new Nuvaro messenger account. Important: all the data from your previous account will permanently lost.</source>
            <translation>Если вы считаете, что не сможете пройти аутентификацию снова, рекомендуем создать новый аккаунт Nuvaro messenger. Важно: все данные предыдущего аккаунта будут безвозвратно потеряны.</translation>
        </message>
        <message>
            <source>Please ensure you went trough and saved all important messages and contacts from your account/device.</source>
            <translation>Убедитесь, что вы просмотрели и сохранили все важные сообщения и контакты вашего аккаунта или устройства.</translation>
        </message>
        <message>
            <source>Recreate cryptocontainer</source>
            <translation>Пересоздать криптоконтейнер</translation>
        </message>
        <message>
            <source>Do you really want to delete container?</source>
            <translation>Вы действительно хотите удалить контейнер?</translation>
        </message>
        <message>
            <source>All data in the existing cryptocontainer will be permanently deleted!</source>
            <translation>Все данные существующего криптоконтейнера будут безвозвратно удалены!</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Отмена</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>Удалить</translation>
        </message>
    </context>
    <context>
        <name>MainWindowView</name>
        <message>
            <source>Chats</source>
            <translation>Чаты</translation>
        </message>
        <message>
            <source>Authentication required</source>
            <translation>Требуется аутентификация</translation>
        </message>
        <message>
            <source>No internet connection</source>
            <translation>Нет подключения к интернету</translation>
        </message>
        <message>
            <source>Are you sure you want to terminate session?</source>
            <translation>Вы уверены, что хотите завершить сеанс?</translation>
        </message>
        <message>
            <source>The cryptocontainer will be deleted on the disconnected device. You will need to reconfirm your account to login on the device.</source>
            <translation>Криптоконтейнер будет удалён на отключённом устройстве. Чтобы войти на этом устройстве, нужно будет снова подтвердить аккаунт.</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Отмена</translation>
        </message>
        <message>
            <source>Terminate</source>
            <translation>Завершить</translation>
        </message>
        <message>
            <source>Message not found</source>
            <translation>Сообщение не найдено</translation>
        </message>
        <message>
            <source>This chat is unavailable.</source>
            <translation>Этот чат недоступен.</translation>
        </message>
        <message>
            <source>Unable to open the link. Check your connection and try again.</source>
            <translation>Не удалось открыть ссылку. Проверьте подключение и попробуйте ещё раз.</translation>
        </message>
        <message>
            <source>This invitation link is invalid or has expired.</source>
            <translation>Эта ссылка-приглашение недействительна или устарела.</translation>
        </message>
        <message>
            <source>No connection</source>
            <translation>Нет соединения</translation>
        </message>
        <message>
            <source>Unable to delete the local data.</source>
            <translation>Не удалось удалить локальные данные.</translation>
        </message>
        <message>
            <source>Warning</source>
            <translation>Внимание</translation>
        </message>
        <message>
            <source>Another call in progress!</source>
            <translation>Уже идёт другой звонок!</translation>
        </message>
    </context>
    <context>
        <name>ImportDataView</name>
        <message>
            <source>Retry</source>
            <translation>Повторить</translation>
        </message>
        <message>
            <source>Connecting to server</source>
            <translation>Подключение к серверу</translation>
        </message>
        <message>
            <source>Import contacts</source>
            <translation>Импорт контактов</translation>
        </message>
        <message>
            <source>Import messages</source>
            <translation>Импорт сообщений</translation>
        </message>
        <message>
            <source>Unknown error</source>
            <translation>Неизвестная ошибка</translation>
        </message>
        <message>
            <source>OK</source>
            <translation>OK</translation>
        </message>
    </context>
    <context>
        <name>ChatWorkspace</name>
        <message>
            <source>Too many files</source>
            <translation>Слишком много файлов</translation>
        </message>
        <message numerus="yes">
            <source>You're trying to upload %n files, </source>
            <translation>
                <numerusform>Вы пытаетесь загрузить %n файл, </numerusform>
                <numerusform>Вы пытаетесь загрузить %n файла, </numerusform>
                <numerusform>Вы пытаетесь загрузить %n файлов, </numerusform>
            </translation>
        </message>
        <message numerus="yes">
            <source>but maximum %n files allowed at once</source>
            <translation>
                <numerusform>но за один раз можно не более %n файла</numerusform>
                <numerusform>но за один раз можно не более %n файлов</numerusform>
                <numerusform>но за один раз можно не более %n файлов</numerusform>
            </translation>
        </message>
        <message>
            <source>Drop a file here
to send</source>
            <translation>Перетащите файл сюда,
чтобы отправить</translation>
        </message>
        <message>
            <source>Drop files here
to send</source>
            <translation>Перетащите файлы сюда,
чтобы отправить</translation>
        </message>
        <message>
            <source>Files format
is not supported</source>
            <translation>Формат файлов
не поддерживается</translation>
        </message>
        <message>
            <source>Insufficient file rights</source>
            <translation>Недостаточно прав на файл</translation>
        </message>
        <message>
            <source>File size is too big, maximum size is %1</source>
            <translation>Файл слишком большой, наибольший размер %1</translation>
        </message>
        <message>
            <source>Directories are not supported</source>
            <translation>Папки не поддерживаются</translation>
        </message>
        <message>
            <source>All Files (*)</source>
            <translation>Все файлы (*)</translation>
        </message>
        <message>
            <source>Some files are not acceptable</source>
            <translation>Некоторые файлы нельзя отправить</translation>
        </message>
        <message>
            <source>This chat is unavailable.</source>
            <translation>Этот чат недоступен.</translation>
        </message>
        <message>
            <source>Contact added</source>
            <translation>Контакт добавлен</translation>
        </message>
        <message>
            <source>Unable to add contact</source>
            <translation>Не удалось добавить контакт</translation>
        </message>
        <message>
            <source>Contact removed</source>
            <translation>Контакт удалён</translation>
        </message>
        <message>
            <source>Unable to remove contact</source>
            <translation>Не удалось удалить контакт</translation>
        </message>
        <message>
            <source>Contact blocked</source>
            <translation>Контакт заблокирован</translation>
        </message>
        <message>
            <source>Unable to block contact</source>
            <translation>Не удалось заблокировать контакт</translation>
        </message>
        <message>
            <source>Contact unblocked</source>
            <translation>Контакт разблокирован</translation>
        </message>
        <message>
            <source>Unable to unblock contact</source>
            <translation>Не удалось разблокировать контакт</translation>
        </message>
        <message>
            <source>Join</source>
            <translation>Вступить</translation>
        </message>
        <message>
            <source>Enable notifications</source>
            <translation>Включить уведомления</translation>
        </message>
        <message>
            <source>Disable notifications</source>
            <translation>Отключить уведомления</translation>
        </message>
        <message>
            <source>Error</source>
            <translation>Ошибка</translation>
        </message>
        <message>
            <source>Block %1?</source>
            <translation>Заблокировать %1?</translation>
        </message>
        <message>
            <source>You won't receive messages and calls from %1</source>
            <translation>Вы не будете получать сообщения и звонки от %1</translation>
        </message>
        <message>
            <source>Block</source>
            <translation>Заблокировать</translation>
        </message>
        <message>
            <source>Please choose files</source>
            <translation>Выберите файлы</translation>
        </message>
        <message>
            <source>File not opened</source>
            <translation>Файл не открыт</translation>
        </message>
        <message>
            <source>The file %1 can run programs on this computer, so it is not opened. You can save it instead.</source>
            <translation>Файл %1 может запускать программы на этом компьютере, поэтому он не открыт. Вы можете сохранить его.</translation>
        </message>
        <message>
            <source>Save</source>
            <translation>Сохранить</translation>
        </message>
    </context>
    <context>
        <name>ChatWorkspaceHeader</name>
        <message>
            <source>Add</source>
            <translation>Добавить</translation>
        </message>
        <message>
            <source>Block</source>
            <translation>Заблокировать</translation>
        </message>
    </context>
    <context>
        <name>LinkEditorDialog</name>
        <message>
            <source>Edit link</source>
            <translation>Изменить ссылку</translation>
        </message>
        <message>
            <source>Create link</source>
            <translation>Создать ссылку</translation>
        </message>
        <message>
            <source>Text</source>
            <translation>Текст</translation>
        </message>
        <message>
            <source>URL</source>
            <translation>URL</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Отмена</translation>
        </message>
        <message>
            <source>OK</source>
            <translation>OK</translation>
        </message>
    </context>
    <context>
        <name>MessageEditor</name>
        <message>
            <source>Type your message here</source>
            <translation>Введите сообщение</translation>
        </message>
        <message>
            <source>Edit</source>
            <translation>Редактирование</translation>
        </message>
        <message>
            <source>Undo</source>
            <translation>Отменить</translation>
        </message>
        <message>
            <source>Redo</source>
            <translation>Повторить</translation>
        </message>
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
            <source>Formatting</source>
            <translation>Форматирование</translation>
        </message>
        <message>
            <source>Bold</source>
            <translation>Жирный</translation>
        </message>
        <message>
            <source>Italic</source>
            <translation>Курсив</translation>
        </message>
        <message>
            <source>Edit link</source>
            <translation>Изменить ссылку</translation>
        </message>
        <message>
            <source>Create link</source>
            <translation>Создать ссылку</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>Удалить</translation>
        </message>
    </context>
    <context>
        <name>MessageEditorFooter</name>
        <message>
            <source>Join</source>
            <translation>Вступить</translation>
        </message>
        <message>
            <source>Unblock</source>
            <translation>Разблокировать</translation>
        </message>
    </context>
    <context>
        <name>SendLargeTextAsFileDialog</name>
        <message>
            <source>Confirm sending</source>
            <translation>Подтвердите отправку</translation>
        </message>
        <message>
            <source>Text message exceeds the maximum</source>
            <translation>Текст сообщения превышает наибольшее</translation>
        </message>
        <message>
            <source>allowed number of symbols 4096.</source>
            <translation>допустимое число символов 4096.</translation>
        </message>
        <message>
            <source>Would you like to continue and send it</source>
            <translation>Хотите продолжить и отправить его</translation>
        </message>
        <message>
            <source>as a file?</source>
            <translation>файлом?</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Отмена</translation>
        </message>
        <message>
            <source>Send</source>
            <translation>Отправить</translation>
        </message>
    </context>
    <context>
        <name>MessageCommentsFooter</name>
        <message numerus="yes">
            <source>%n comments</source>
            <translation>
                <numerusform>%n комментарий</numerusform>
                <numerusform>%n комментария</numerusform>
                <numerusform>%n комментариев</numerusform>
            </translation>
        </message>
        <message>
            <source>Comment</source>
            <translation>Комментировать</translation>
        </message>
    </context>
    <context>
        <name>MessageDelegate</name>
        <message>
            <source>edited</source>
            <translation>изменено</translation>
        </message>
    </context>
    <context>
        <name>MessageEntryHeaders</name>
        <message>
            <source>Forwarded message</source>
            <translation>Пересланное сообщение</translation>
        </message>
    </context>
    <context>
        <name>MessageEntryUnreadSign</name>
        <message>
            <source>Unread messages</source>
            <translation>Непрочитанные сообщения</translation>
        </message>
    </context>
    <context>
        <name>AccountPasswordDialog</name>
        <message>
            <source>Change account password</source>
            <comment>page title</comment>
            <translation>Сменить пароль аккаунта</translation>
        </message>
        <message>
            <source>Password updated</source>
            <translation>Пароль обновлён</translation>
        </message>
        <message>
            <source>The new password must be different from the previous one</source>
            <translation>Новый пароль должен отличаться от предыдущего</translation>
        </message>
        <message>
            <source>No connection to the server</source>
            <translation>Нет соединения с сервером</translation>
        </message>
        <message>
            <source>Unable to update the password</source>
            <translation>Не удалось обновить пароль</translation>
        </message>
        <message>
            <source>Current password</source>
            <translation>Текущий пароль</translation>
        </message>
        <message>
            <source>Incorrect password</source>
            <translation>Неверный пароль</translation>
        </message>
        <message>
            <source>New password</source>
            <translation>Новый пароль</translation>
        </message>
        <message>
            <source>Confirm the password</source>
            <translation>Подтвердите пароль</translation>
        </message>
        <message>
            <source>The passwords do not matches</source>
            <translation>Пароли не совпадают</translation>
        </message>
        <message>
            <source>Next</source>
            <translation>Далее</translation>
        </message>
    </context>
    <context>
        <name>AuthenticatorCodeInputDialog</name>
        <message>
            <source>You have enabled two-factor authentication</source>
            <translation>Вы включили двухфакторную аутентификацию</translation>
        </message>
        <message>
            <source>The next time you log in to your account, you will also be sent notifications with a confirmation code to Google Authenticator</source>
            <translation>При следующем входе в аккаунт вам также придёт уведомление с кодом подтверждения в Google Authenticator</translation>
        </message>
        <message>
            <source>To activate two-factor authentication, you need to enter the verification code using Google Authenticator</source>
            <translation>Чтобы включить двухфакторную аутентификацию, введите код подтверждения из Google Authenticator</translation>
        </message>
        <message>
            <source>To deactivate two-factor authentication, you need to enter the verification code using Google Authenticator</source>
            <translation>Чтобы отключить двухфакторную аутентификацию, введите код подтверждения из Google Authenticator</translation>
        </message>
        <message>
            <source>Enter Code</source>
            <translation>Введите код</translation>
        </message>
        <message>
            <source>Next</source>
            <translation>Далее</translation>
        </message>
    </context>
    <context>
        <name>AuthenticatorKeyDialog</name>
        <message>
            <source>New Google Authenticator key</source>
            <translation>Новый ключ Google Authenticator</translation>
        </message>
        <message>
            <source>Copy key</source>
            <translation>Скопировать ключ</translation>
        </message>
        <message>
            <source>Key copied</source>
            <translation>Ключ скопирован</translation>
        </message>
        <message>
            <source>Next</source>
            <translation>Далее</translation>
        </message>
    </context>
    <context>
        <name>AutoDownloadDialog</name>
        <message>
            <source>Auto-download</source>
            <translation>Автозагрузка</translation>
        </message>
        <message>
            <source>Max size to auto-download (from 1 to 200 MB)</source>
            <translation>Максимальный размер автозагрузки (от 1 до 200 МБ)</translation>
        </message>
        <message>
            <source>Files</source>
            <translation>Файлы</translation>
        </message>
        <message>
            <source>Photos</source>
            <translation>Фото</translation>
        </message>
    </context>
    <context>
        <name>BlockedContactListDialog</name>
        <message>
            <source>Blocked contacts</source>
            <translation>Заблокированные контакты</translation>
        </message>
        <message>
            <source>Contact unblocked</source>
            <translation>Контакт разблокирован</translation>
        </message>
        <message>
            <source>Unable to unblock contact</source>
            <translation>Не удалось разблокировать контакт</translation>
        </message>
        <message>
            <source>Unblock %1?</source>
            <translation>Разблокировать %1?</translation>
        </message>
        <message>
            <source>You'll receive messages and calls from %1</source>
            <translation>Вы будете получать сообщения и звонки от %1</translation>
        </message>
        <message>
            <source>Unblock</source>
            <translation>Разблокировать</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Отмена</translation>
        </message>
        <message>
            <source>No blocked contacts</source>
            <translation>Нет заблокированных контактов</translation>
        </message>
    </context>
    <context>
        <name>ContainerPasswordDialog</name>
        <message>
            <source>Set container password</source>
            <comment>page title</comment>
            <translation>Задать пароль контейнера</translation>
        </message>
        <message>
            <source>Remove container password</source>
            <comment>page title</comment>
            <translation>Снять пароль контейнера</translation>
        </message>
        <message>
            <source>Change container password</source>
            <comment>page title</comment>
            <translation>Смена пароля контейнера</translation>
        </message>
        <message>
            <source>Unable to set password</source>
            <translation>Не удалось установить пароль</translation>
        </message>
        <message>
            <source>Password removed</source>
            <translation>Пароль удалён</translation>
        </message>
        <message>
            <source>Password updated</source>
            <translation>Пароль обновлён</translation>
        </message>
        <message>
            <source>Current password</source>
            <translation>Текущий пароль</translation>
        </message>
        <message>
            <source>Incorrect password</source>
            <translation>Неверный пароль</translation>
        </message>
        <message>
            <source>New password</source>
            <translation>Новый пароль</translation>
        </message>
        <message>
            <source>Confirm the password</source>
            <translation>Подтвердите пароль</translation>
        </message>
        <message>
            <source>Passwords do not matches</source>
            <translation>Пароли не совпадают</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>Удалить</translation>
        </message>
        <message>
            <source>Next</source>
            <translation>Далее</translation>
        </message>
    </context>
    <context>
        <name>CryptocontainerDialog</name>
        <message>
            <source>Cryptocontainer</source>
            <translation>Криптоконтейнер</translation>
        </message>
        <message>
            <source>Please choose file</source>
            <translation>Выберите файл</translation>
        </message>
        <message>
            <source>Import backup file</source>
            <translation>Импортировать резервную копию</translation>
        </message>
        <message>
            <source>Create backup file</source>
            <translation>Создать резервную копию</translation>
        </message>
        <message>
            <source>Size</source>
            <translation>Размер</translation>
        </message>
    </context>
    <context>
        <name>DevicesDialog</name>
        <message>
            <source>Devices</source>
            <translation>Устройства</translation>
        </message>
        <message>
            <source>Current device</source>
            <translation>Текущее устройство</translation>
        </message>
        <message>
            <source>Connected devices</source>
            <translation>Подключённые устройства</translation>
        </message>
    </context>
    <context>
        <name>ExportKeysDialog</name>
        <message>
            <source>Create backup file</source>
            <translation>Создать резервную копию</translation>
        </message>
        <message>
            <source>Password is necessary to protect backup file, it will be needed when importing backup file</source>
            <translation>Пароль нужен для защиты файла резервной копии, он понадобится при её импорте</translation>
        </message>
        <message>
            <source>Important: changing and restoring password is not possible</source>
            <translation>Важно: сменить или восстановить пароль невозможно</translation>
        </message>
        <message>
            <source>Next</source>
            <translation>Далее</translation>
        </message>
    </context>
    <context>
        <name>ExportKeysPasswordDialog</name>
        <message>
            <source>Data Export</source>
            <translation>Экспорт данных</translation>
        </message>
        <message>
            <source>Export successful</source>
            <translation>Экспорт выполнен</translation>
        </message>
        <message>
            <source>Export data error. Try again.</source>
            <translation>Ошибка экспорта данных. Попробуйте ещё раз.</translation>
        </message>
        <message>
            <source>Set password</source>
            <translation>Задайте пароль</translation>
        </message>
        <message>
            <source>Confirm the password</source>
            <translation>Подтвердите пароль</translation>
        </message>
        <message>
            <source>Passwords do not matches</source>
            <translation>Пароли не совпадают</translation>
        </message>
        <message>
            <source>Next</source>
            <translation>Далее</translation>
        </message>
    </context>
    <context>
        <name>FontsSettings</name>
        <message>
            <source>Text Size</source>
            <translation>Размер текста</translation>
        </message>
    </context>
    <context>
        <name>ImportKeysPasswordDialog</name>
        <message>
            <source>Data Import</source>
            <translation>Импорт данных</translation>
        </message>
        <message>
            <source>Backup file has been imported successfully</source>
            <translation>Резервная копия успешно импортирована</translation>
        </message>
        <message>
            <source>Import data error. Try again.</source>
            <translation>Ошибка импорта данных. Попробуйте ещё раз.</translation>
        </message>
        <message>
            <source>Enter password</source>
            <translation>Введите пароль</translation>
        </message>
        <message>
            <source>Next</source>
            <translation>Далее</translation>
        </message>
    </context>
    <context>
        <name>NotificationSettingsDialog</name>
        <message>
            <source>Notifications</source>
            <translation>Уведомления</translation>
        </message>
        <message>
            <source>Sound</source>
            <translation>Звук</translation>
        </message>
        <message>
            <source>Play sound</source>
            <translation>Воспроизводить звук</translation>
        </message>
        <message>
            <source>Visual</source>
            <translation>Отображение</translation>
        </message>
        <message>
            <source>Show notifications</source>
            <translation>Показывать уведомления</translation>
        </message>
        <message>
            <source>Information in the notification</source>
            <translation>Информация в уведомлении</translation>
        </message>
        <message>
            <source>Author of message</source>
            <translation>Автор сообщения</translation>
        </message>
        <message>
            <source>Message preview</source>
            <translation>Текст сообщения</translation>
        </message>
        <message>
            <source>Location on the screen</source>
            <translation>Расположение на экране</translation>
        </message>
        <message>
            <source>Top left</source>
            <translation>Слева вверху</translation>
        </message>
        <message>
            <source>Top right</source>
            <translation>Справа вверху</translation>
        </message>
        <message>
            <source>Bottom left</source>
            <translation>Слева внизу</translation>
        </message>
        <message>
            <source>Bottom right</source>
            <translation>Справа внизу</translation>
        </message>
        <message>
            <source>Number of notifications</source>
            <translation>Количество уведомлений</translation>
        </message>
    </context>
    <context>
        <name>ProfileDialog</name>
        <message>
            <source>Copied to buffer</source>
            <translation>Скопировано в буфер</translation>
        </message>
        <message>
            <source>Profile</source>
            <translation>Профиль</translation>
        </message>
        <message>
            <source>Edit</source>
            <translation>Изменить</translation>
        </message>
        <message>
            <source>Information</source>
            <translation>Информация</translation>
        </message>
        <message>
            <source>Details</source>
            <translation>Подробности</translation>
        </message>
        <message>
            <source>Devices</source>
            <translation>Устройства</translation>
        </message>
        <message>
            <source>Logout</source>
            <translation>Выйти</translation>
        </message>
    </context>
    <context>
        <name>SecurityOptionsDialog</name>
        <message>
            <source>Security options</source>
            <translation>Безопасность</translation>
        </message>
        <message>
            <source>Cryptocontainer options</source>
            <translation>Настройки криптоконтейнера</translation>
        </message>
        <message>
            <source>Protect by password</source>
            <translation>Защитить паролем</translation>
        </message>
        <message>
            <source>Account</source>
            <translation>Аккаунт</translation>
        </message>
        <message>
            <source>Change account password</source>
            <translation>Сменить пароль аккаунта</translation>
        </message>
        <message>
            <source>Two-factor authentication</source>
            <translation>Двухфакторная аутентификация</translation>
        </message>
        <message>
            <source>Verification key</source>
            <translation>Ключ подтверждения</translation>
        </message>
    </context>
    <context>
        <name>SettingsDialog</name>
        <message>
            <source>Photos, Files</source>
            <translation>Фото, файлы</translation>
        </message>
        <message>
            <source>Files</source>
            <translation>Файлы</translation>
        </message>
        <message>
            <source>Photos</source>
            <translation>Фото</translation>
        </message>
        <message>
            <source>Off</source>
            <translation>Выкл.</translation>
        </message>
        <message>
            <source>Settings</source>
            <translation>Настройки</translation>
        </message>
        <message>
            <source>Personal</source>
            <translation>Личные</translation>
        </message>
        <message>
            <source>Security Options</source>
            <translation>Безопасность</translation>
        </message>
        <message>
            <source>Technical Info</source>
            <translation>Техническая информация</translation>
        </message>
        <message>
            <source>Blocked Contacts</source>
            <translation>Заблокированные контакты</translation>
        </message>
        <message>
            <source>Tech support chat</source>
            <translation>Чат техподдержки</translation>
        </message>
        <message>
            <source>Text size</source>
            <translation>Размер текста</translation>
        </message>
        <message>
            <source>Theme color</source>
            <translation>Цветовая тема</translation>
        </message>
        <message>
            <source>Auto-download</source>
            <translation>Автозагрузка</translation>
        </message>
        <message>
            <source>Notifications</source>
            <translation>Уведомления</translation>
        </message>
        <message>
            <source>On</source>
            <translation>Вкл.</translation>
        </message>
        <message>
            <source>Cryptocontainer</source>
            <translation>Криптоконтейнер</translation>
        </message>
    </context>
    <context>
        <name>TechnicalInfoDialog</name>
        <message>
            <source>Technical info</source>
            <translation>Техническая информация</translation>
        </message>
        <message>
            <source>Copied to buffer</source>
            <translation>Скопировано в буфер</translation>
        </message>
    </context>
    <context>
        <name>ThemeColorPickerDialog</name>
        <message>
            <source>Theme color</source>
            <translation>Цветовая тема</translation>
        </message>
    </context>
    <context>
        <name>AddMembersDialog</name>
        <message>
            <source>Add members</source>
            <translation>Добавить участников</translation>
        </message>
        <message>
            <source>All contacts already added</source>
            <translation>Все контакты уже добавлены</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Отмена</translation>
        </message>
    </context>
    <context>
        <name>AvatarMenu</name>
        <message>
            <source>Change avatar</source>
            <translation>Изменить аватар</translation>
        </message>
        <message>
            <source>Delete avatar</source>
            <translation>Удалить аватар</translation>
        </message>
        <message>
            <source>The file is not a picture or is too large</source>
            <translation>Файл не является изображением или слишком велик</translation>
        </message>
    </context>
    <context>
        <name>ChannelDetailsDialog</name>
        <message>
            <source>Copied to buffer</source>
            <translation>Скопировано в буфер</translation>
        </message>
        <message>
            <source>Error</source>
            <translation>Ошибка</translation>
        </message>
        <message>
            <source>Edit</source>
            <translation>Изменить</translation>
        </message>
        <message>
            <source>Information</source>
            <translation>Информация</translation>
        </message>
        <message>
            <source>Members</source>
            <translation>Участники</translation>
        </message>
        <message>
            <source>Channel Details</source>
            <translation>О канале</translation>
        </message>
        <message>
            <source>Files and Media</source>
            <translation>Файлы и медиа</translation>
        </message>
        <message>
            <source>Leave channel</source>
            <translation>Покинуть канал</translation>
        </message>
        <message>
            <source>Channel "%1" will be removed from chat list. Are you sure want to leave?</source>
            <translation>Канал «%1» будет удалён из списка чатов. Вы уверены, что хотите выйти?</translation>
        </message>
        <message>
            <source>Delete channel</source>
            <translation>Удалить канал</translation>
        </message>
        <message>
            <source>Do you want to delete channel "%1"?</source>
            <translation>Удалить канал «%1»?</translation>
        </message>
    </context>
    <context>
        <name>ChatEditorDialog</name>
        <message>
            <source>Do you want to quit without saving changes?</source>
            <translation>Выйти без сохранения изменений?</translation>
        </message>
        <message>
            <source>Don't save</source>
            <translation>Не сохранять</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Отмена</translation>
        </message>
        <message>
            <source>Save</source>
            <translation>Сохранить</translation>
        </message>
    </context>
    <context>
        <name>ChatJoinSection</name>
        <message>
            <source>Actions</source>
            <translation>Действия</translation>
        </message>
        <message>
            <source>Join</source>
            <translation>Вступить</translation>
        </message>
    </context>
    <context>
        <name>ChatMemberListView</name>
        <message numerus="yes">
            <source>%n members</source>
            <translation>
                <numerusform>%n участник</numerusform>
                <numerusform>%n участника</numerusform>
                <numerusform>%n участников</numerusform>
            </translation>
        </message>
        <message>
            <source>Add members</source>
            <translation>Добавить участников</translation>
        </message>
    </context>
    <context>
        <name>ChatMemberWithCommentDelegate</name>
        <message>
            <source>Admin</source>
            <translation>Администратор</translation>
        </message>
        <message>
            <source>Excluded</source>
            <translation>Исключён</translation>
        </message>
        <message>
            <source>Invited</source>
            <translation>Приглашён</translation>
        </message>
        <message>
            <source>Set as admin</source>
            <translation>Сделать администратором</translation>
        </message>
        <message>
            <source>Remove from admins</source>
            <translation>Убрать из администраторов</translation>
        </message>
    </context>
    <context>
        <name>ChatNotificationsAction</name>
        <message>
            <source>Notifications</source>
            <translation>Уведомления</translation>
        </message>
    </context>
    <context>
        <name>ChatSourceSection</name>
        <message>
            <source>Source</source>
            <translation>Источник</translation>
        </message>
        <message>
            <source>Not available</source>
            <translation>Недоступно</translation>
        </message>
        <message>
            <source>Copied to buffer</source>
            <translation>Скопировано в буфер</translation>
        </message>
    </context>
    <context>
        <name>Contact name</name>
        <message>
            <source>Name</source>
            <translation>Имя</translation>
        </message>
    </context>
    <context>
        <name>ContactDetailsDialog</name>
        <message>
            <source>Copied to buffer</source>
            <translation>Скопировано в буфер</translation>
        </message>
        <message>
            <source>Edit</source>
            <translation>Изменить</translation>
        </message>
        <message>
            <source>Share</source>
            <translation>Поделиться</translation>
        </message>
        <message>
            <source>Unblock</source>
            <translation>Разблокировать</translation>
        </message>
        <message>
            <source>Block</source>
            <translation>Заблокировать</translation>
        </message>
        <message>
            <source>Do you want to block the contact?</source>
            <translation>Заблокировать контакт?</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>Удалить</translation>
        </message>
        <message>
            <source>Do you want to delete the contact?</source>
            <translation>Удалить контакт?</translation>
        </message>
        <message>
            <source>Information</source>
            <translation>Информация</translation>
        </message>
        <message>
            <source>Actions</source>
            <translation>Действия</translation>
        </message>
        <message>
            <source>Send a message</source>
            <translation>Написать сообщение</translation>
        </message>
        <message>
            <source>Call</source>
            <translation>Позвонить</translation>
        </message>
        <message>
            <source>Add contact</source>
            <translation>Добавить контакт</translation>
        </message>
        <message>
            <source>Chat Details</source>
            <translation>О чате</translation>
        </message>
        <message>
            <source>Files and Media</source>
            <translation>Файлы и медиа</translation>
        </message>
        <message>
            <source>Delete chat</source>
            <translation>Удалить чат</translation>
        </message>
        <message>
            <source>The chat will be deleted for you and your conversation partner</source>
            <translation>Чат будет удалён у вас и у собеседника</translation>
        </message>
    </context>
    <context>
        <name>ContactEditorDialog</name>
        <message>
            <source>The changes are saved</source>
            <translation>Изменения сохранены</translation>
        </message>
        <message>
            <source>Unable to update contact</source>
            <translation>Не удалось изменить контакт</translation>
        </message>
        <message>
            <source>Avatar upload failed!</source>
            <translation>Не удалось загрузить аватар!</translation>
        </message>
        <message>
            <source>Do you want to quit without saving changes?</source>
            <translation>Выйти без сохранения изменений?</translation>
        </message>
        <message>
            <source>Don't save</source>
            <translation>Не сохранять</translation>
        </message>
        <message>
            <source>Company</source>
            <translation>Компания</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Отмена</translation>
        </message>
        <message>
            <source>Save</source>
            <translation>Сохранить</translation>
        </message>
    </context>
    <context>
        <name>ContactsDialog</name>
        <message>
            <source>Contacts</source>
            <translation>Контакты</translation>
        </message>
        <message>
            <source>You don't have any contacts</source>
            <translation>У вас нет контактов</translation>
        </message>
    </context>
    <context>
        <name>DisplayNameInput</name>
        <message>
            <source>Invalid title</source>
            <translation>Недопустимое название</translation>
        </message>
        <message>
            <source>Invalid name</source>
            <translation>Недопустимое имя</translation>
        </message>
    </context>
    <context>
        <name>DisplayNameRequirementList</name>
        <message>
            <source>Invalid name</source>
            <translation>Недопустимое имя</translation>
        </message>
    </context>
    <context>
        <name>GlobalSearchContactListView</name>
        <message>
            <source>Global search</source>
            <translation>Глобальный поиск</translation>
        </message>
    </context>
    <context>
        <name>Group name</name>
        <message>
            <source>Title</source>
            <translation>Название</translation>
        </message>
    </context>
    <context>
        <name>GroupDetailsDialog</name>
        <message>
            <source>Edit</source>
            <translation>Изменить</translation>
        </message>
        <message>
            <source>Error</source>
            <translation>Ошибка</translation>
        </message>
        <message>
            <source>Group properties</source>
            <translation>Свойства группы</translation>
        </message>
        <message>
            <source>Members</source>
            <translation>Участники</translation>
        </message>
        <message>
            <source>Group Details</source>
            <translation>О группе</translation>
        </message>
        <message>
            <source>Files and Media</source>
            <translation>Файлы и медиа</translation>
        </message>
        <message>
            <source>Leave group</source>
            <translation>Покинуть группу</translation>
        </message>
        <message>
            <source>Group "%1" will be removed from chat list. Are you sure want to leave?</source>
            <translation>Группа «%1» будет удалена из списка чатов. Вы уверены, что хотите выйти?</translation>
        </message>
        <message>
            <source>Delete group</source>
            <translation>Удалить группу</translation>
        </message>
        <message>
            <source>Do you want to delete group?</source>
            <translation>Удалить группу?</translation>
        </message>
    </context>
    <context>
        <name>MembersDialog</name>
        <message>
            <source>Members</source>
            <translation>Участники</translation>
        </message>
        <message>
            <source>Do you want to delete member?</source>
            <translation>Удалить участника?</translation>
        </message>
        <message>
            <source>Do you want to add member to admins?</source>
            <translation>Сделать участника администратором?</translation>
        </message>
        <message>
            <source>Do you want to remove member from admins?</source>
            <translation>Убрать участника из администраторов?</translation>
        </message>
    </context>
    <context>
        <name>NewChatMembersDialog</name>
        <message>
            <source>Add members</source>
            <translation>Добавить участников</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Отмена</translation>
        </message>
        <message>
            <source>Create</source>
            <translation>Создать</translation>
        </message>
    </context>
    <context>
        <name>NewChatNameDialog</name>
        <message>
            <source>Cancel</source>
            <translation>Отмена</translation>
        </message>
        <message>
            <source>Next</source>
            <translation>Далее</translation>
        </message>
    </context>
    <context>
        <name>PrivateChatDetailsDialog</name>
        <message>
            <source>Files and Media</source>
            <translation>Файлы и медиа</translation>
        </message>
    </context>
    <context>
        <name>SelfContactActions</name>
        <message>
            <source>Devices</source>
            <translation>Устройства</translation>
        </message>
        <message>
            <source>Logout</source>
            <translation>Выйти</translation>
        </message>
    </context>
    <context>
        <name>CallListDialog</name>
        <message>
            <source>No calls</source>
            <comment>Empty placeholder for call list</comment>
            <translation>Нет звонков</translation>
        </message>
        <message>
            <source>No result</source>
            <comment>Filter not found any calls</comment>
            <translation>Ничего не найдено</translation>
        </message>
        <message>
            <source>Calls</source>
            <translation>Звонки</translation>
        </message>
        <message>
            <source>Call %1</source>
            <comment>Call to contact name</comment>
            <translation>Позвонить: %1</translation>
        </message>
        <message>
            <source>Clear History</source>
            <translation>Очистить историю</translation>
        </message>
        <message>
            <source>Do you really want to clear your call history?</source>
            <translation>Вы действительно хотите очистить историю звонков?</translation>
        </message>
        <message>
            <source>Clear</source>
            <translation>Очистить</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Отмена</translation>
        </message>
        <message>
            <source>Call</source>
            <comment>Make actual call</comment>
            <translation>Позвонить</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>Удалить</translation>
        </message>
    </context>
    <context>
        <name>CallsIntegration</name>
        <message>
            <source>Warning</source>
            <translation>Внимание</translation>
        </message>
    </context>
    <context>
        <name>NotificationPopup</name>
        <message>
            <source>New message</source>
            <translation>Новое сообщение</translation>
        </message>
    </context>
    <context>
        <name>MessageEntryImage</name>
        <message>
            <source>Forwarded message</source>
            <translation>Пересланное сообщение</translation>
        </message>
    </context>
    <context>
        <name>MessageEntryAttachment</name>
        <message>
            <source>Forwarded message</source>
            <translation>Пересланное сообщение</translation>
        </message>
    </context>
    <context>
        <name>MessageEntryVoice</name>
        <message>
            <source>Forwarded message</source>
            <translation>Пересланное сообщение</translation>
        </message>
    </context>
    <context>
        <name>MessageEntryContact</name>
        <message>
            <source>Forwarded message</source>
            <translation>Пересланное сообщение</translation>
        </message>
        <message>
            <source>Contact</source>
            <translation>Контакт</translation>
        </message>
        <message>
            <source>Open</source>
            <translation>Открыть</translation>
        </message>
    </context>
    <context>
        <name>MessageContextMenu</name>
        <message>
            <source>Reply</source>
            <translation>Ответить</translation>
        </message>
        <message>
            <source>Select</source>
            <translation>Выбрать</translation>
        </message>
        <message>
            <source>Forward selected</source>
            <translation>Переслать выбранные</translation>
        </message>
        <message>
            <source>Forward</source>
            <translation>Переслать</translation>
        </message>
        <message>
            <source>To Favorites</source>
            <translation>В Избранное</translation>
        </message>
        <message>
            <source>Copy</source>
            <translation>Копировать</translation>
        </message>
        <message>
            <source>Copy Phone Number</source>
            <translation>Копировать номер телефона</translation>
        </message>
        <message>
            <source>Copy Email Address</source>
            <translation>Копировать адрес эл. почты</translation>
        </message>
        <message>
            <source>Copy Link</source>
            <translation>Копировать ссылку</translation>
        </message>
        <message>
            <source>Copy Selected Text</source>
            <translation>Копировать выделенный текст</translation>
        </message>
        <message>
            <source>Edit</source>
            <translation>Изменить</translation>
        </message>
        <message>
            <source>Save as...</source>
            <translation>Сохранить как...</translation>
        </message>
        <message>
            <source>Delete selected</source>
            <translation>Удалить выбранные</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>Удалить</translation>
        </message>
    </context>
    <context>
        <name>MessageSelectionFooter</name>
        <message>
            <source>Forward</source>
            <translation>Переслать</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Отмена</translation>
        </message>
    </context>
    <context>
        <name>MessageForwardDialog</name>
        <message>
            <source>Choose recipient...</source>
            <translation>Выберите получателя...</translation>
        </message>
        <message>
            <source>Not found</source>
            <translation>Ничего не найдено</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Отмена</translation>
        </message>
    </context>
    <context>
        <name>Forward N selected messages</name>
        <message numerus="yes">
            <source>Forward %n</source>
            <translation>
                <numerusform>Переслать %n</numerusform>
                <numerusform>Переслать %n</numerusform>
                <numerusform>Переслать %n</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>Deleted N selected messages</name>
        <message numerus="yes">
            <source>Delete %n</source>
            <translation>
                <numerusform>Удалить %n</numerusform>
                <numerusform>Удалить %n</numerusform>
                <numerusform>Удалить %n</numerusform>
            </translation>
        </message>
    </context>
    <context>
        <name>DragAndDropDialog</name>
        <message numerus="yes">
            <source>Send %n file(s)</source>
            <translation>
                <numerusform>Отправить %n файл</numerusform>
                <numerusform>Отправить %n файла</numerusform>
                <numerusform>Отправить %n файлов</numerusform>
            </translation>
        </message>
        <message>
            <source>Compress images</source>
            <translation>Сжимать изображения</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Отмена</translation>
        </message>
        <message>
            <source>Send</source>
            <translation>Отправить</translation>
        </message>
        <message>
            <source>Please choose files</source>
            <translation>Выберите файлы</translation>
        </message>
        <message>
            <source>All Files (*)</source>
            <translation>Все файлы (*)</translation>
        </message>
        <message>
            <source>Some files are not acceptable</source>
            <translation>Некоторые файлы нельзя отправить</translation>
        </message>
    </context>
    <context>
        <name>DragAndDropFileDelegate</name>
        <message>
            <source>Error</source>
            <translation>Ошибка</translation>
        </message>
        <message>
            <source>Encryption</source>
            <translation>Шифрование</translation>
        </message>
    </context>
    <context>
        <name>DragAndDropImageDelegate</name>
        <message>
            <source>Error</source>
            <translation>Ошибка</translation>
        </message>
        <message>
            <source>Encryption</source>
            <translation>Шифрование</translation>
        </message>
    </context>
    <context>
        <name>ExportFileDialog</name>
        <message>
            <source>Export from the container</source>
            <translation>Экспорт из контейнера</translation>
        </message>
        <message>
            <source>Close</source>
            <translation>Закрыть</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Отмена</translation>
        </message>
    </context>
    <context>
        <name>FileListView</name>
        <message>
            <source>Deselect</source>
            <translation>Снять выделение</translation>
        </message>
        <message>
            <source>Select</source>
            <translation>Выделить</translation>
        </message>
        <message>
            <source>Delete selected</source>
            <translation>Удалить выбранные</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>Удалить</translation>
        </message>
        <message>
            <source>%1, %2 at %3</source>
            <comment>File details (&lt;sender&gt;, &lt;date&gt; at &lt;time&gt;)</comment>
            <translation>%1, %2 в %3</translation>
        </message>
        <message>
            <source>%1 at %2</source>
            <comment>File details (&lt;date&gt; at &lt;time&gt;)</comment>
            <translation>%1 в %2</translation>
        </message>
        <message>
            <source>No files and media</source>
            <translation>Нет файлов и медиа</translation>
        </message>
        <message>
            <source>No files and media found</source>
            <translation>Файлы и медиа не найдены</translation>
        </message>
        <message>
            <source>Show the sender profile</source>
            <translation>Показать профиль отправителя</translation>
        </message>
        <message>
            <source>Save as...</source>
            <translation>Сохранить как...</translation>
        </message>
        <message>
            <source>Go to Message</source>
            <translation>Перейти к сообщению</translation>
        </message>
    </context>
    <context>
        <name>FileSortMenu</name>
        <message>
            <source>Date (descending)</source>
            <translation>Дата (по убыванию)</translation>
        </message>
        <message>
            <source>Date (ascending)</source>
            <translation>Дата (по возрастанию)</translation>
        </message>
        <message>
            <source>Size (descending)</source>
            <translation>Размер (по убыванию)</translation>
        </message>
        <message>
            <source>Size (ascending)</source>
            <translation>Размер (по возрастанию)</translation>
        </message>
    </context>
    <context>
        <name>FilesAndMediaDialog</name>
        <message>
            <source>Are you sure you want to delete files?</source>
            <translation>Вы уверены, что хотите удалить файлы?</translation>
        </message>
        <message>
            <source>Are you sure you want to delete file?</source>
            <translation>Вы уверены, что хотите удалить файл?</translation>
        </message>
        <message>
            <source>Files and media</source>
            <translation>Файлы и медиа</translation>
        </message>
        <message numerus="yes">
            <source>%n Files %1 %2</source>
            <comment>Title (total files / size)</comment>
            <translation>
                <numerusform>%n файл %1 %2</numerusform>
                <numerusform>%n файла %1 %2</numerusform>
                <numerusform>%n файлов %1 %2</numerusform>
            </translation>
        </message>
        <message>
            <source>Save as...</source>
            <translation>Сохранить как...</translation>
        </message>
        <message>
            <source>Delete</source>
            <translation>Удалить</translation>
        </message>
        <message>
            <source>Cancel</source>
            <translation>Отмена</translation>
        </message>
    </context>
    <context>
        <name>FilesSaveDialogSet</name>
        <message>
            <source>Following files already exists</source>
            <translation>Следующие файлы уже существуют</translation>
        </message>
        <message>
            <source>Overwrite</source>
            <translation>Перезаписать</translation>
        </message>
    </context>
    <context>
        <name>MultimediaViewerWindow</name>
        <message>
            <source>This file cannot be played</source>
            <translation>Этот файл невозможно воспроизвести</translation>
        </message>
        <message>
            <source>This picture cannot be shown</source>
            <translation>Это изображение невозможно показать</translation>
        </message>
        <message>
            <source>Media viewer</source>
            <translation>Просмотр медиа</translation>
        </message>
        <message>
            <source>Forward</source>
            <comment>Forward a message</comment>
            <translation>Переслать</translation>
        </message>
        <message>
            <source>Save as</source>
            <translation>Сохранить как</translation>
        </message>
        <message>
            <source>Go to message</source>
            <translation>Перейти к сообщению</translation>
        </message>
        <message>
            <source>Audio file</source>
            <translation>Аудиофайл</translation>
        </message>
        <message>
            <source>Multimedia %1 from %2</source>
            <translation>Медиа %1 из %2</translation>
        </message>
        <message>
            <source>Photo %1 from %2</source>
            <translation>Фото %1 из %2</translation>
        </message>
        <message>
            <source>%1 at %2</source>
            <comment>&lt;day&gt; at &lt;time&gt;</comment>
            <translation>%1 в %2</translation>
        </message>
    </context>
    <context>
        <name>MessageEntryText</name>
        <message>
            <source>Forwarded message</source>
            <translation>Пересланное сообщение</translation>
        </message>
    </context>
    <context>
        <name>MessageEntryDeleted</name>
        <message>
            <source>Forwarded message</source>
            <translation>Пересланное сообщение</translation>
        </message>
    </context>
    <context>
        <name>MessageEntryTextWithPreview</name>
        <message>
            <source>Forwarded message</source>
            <translation>Пересланное сообщение</translation>
        </message>
    </context>
</TS>
